#compdef scanner-sim
# zsh completion for scanner-sim

_arguments -S \
  '(- *)'{-h,--help}'[print help]' \
  '(- *)'{-V,--version}'[print version]' \
  '--host=[loopback address to listen on]:address:(127.0.0.1 ::1)' \
  '--port=[TCP port for ws/wss, 0 for a free one]:port: ' \
  '--cert=[PEM certificate chain (wss and QUIC)]:certificate file:_files' \
  '--key=[PEM private key for --cert]:key file:_files' \
  '--tls-version=[accept only this TLS version]:version:(1.2 1.3)' \
  '--api-key=[require this API key]:API key: ' \
  '--symbols=[number of symbols]:count: ' \
  '--rate=[update messages a second, 0 as fast as read]:rate: ' \
  '--rows=[rows per update message]:count: ' \
  '--afterhours-interval=[seconds between after-hours lists]:seconds: ' \
  '--pregenerate=[replay N pregenerated updates]:count: ' \
  '--seed=[seed of the random walk]:seed: ' \
  '--log[print one line per connection event]' \
  '--close-after-handshake[scenario\: close right after the handshake]' \
  '--close-after-messages=[scenario\: close after N messages]:count: ' \
  '--binary[scenario\: send binary messages]' \
  '--invalid-utf8[scenario\: a binary message that is not UTF-8]' \
  '--malformed[scenario\: a malformed message after every good one]' \
  '--ping-payload[scenario\: a ping carrying an update]' \
  '--huge[scenario\: one huge update]' \
  '--huge-bytes=[size of the --huge message]:bytes: ' \
  '--stall[scenario\: send nothing after the handshake]' \
  '--quic-port=[UDP port for QUIC, 0 for a free one]:port: ' \
  '--quic-refuse-auth[scenario\: refuse every QUIC authentication]' \
  '--quic-reply-no-newline[scenario\: auth reply without a line feed]' \
  '--quic-long-reply[scenario\: auth reply of 4,097 bytes]' \
  '--quic-empty-frame[scenario\: a frame of length 0]' \
  '--quic-oversize-frame[scenario\: a frame of 2,000,001 bytes]' \
  '--quic-short-stream[scenario\: streams that end early]' \
  '--quic-two-frames[scenario\: two frames on one stream]' \
  '--quic-wrong-alpn[scenario\: no application protocol selected]' \
  '--messages-file=[send the lines of FILE as the feed]:messages file:_files' \
  '--replay=[serve a recording instead of the market]:recording:_files' \
  '--speed=[replay X times as fast, 0 all at once]:factor: ' \
  '--refuse-upgrade=[scenario\: refuse upgrades with this HTTP status]:status:(401 403 429 503)' \
  '--close-code=[scenario\: close code of the close scenarios]:code:(1000 1001 1011)' \
  '--go-dead-after=[scenario\: go dead after N messages]:count: '
