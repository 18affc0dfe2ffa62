#compdef scanner-probe
# zsh completion for scanner-probe

_arguments -S \
  '(- *)'{-h,--help}'[print help]' \
  '(- *)'{-V,--version}'[print version]' \
  '--url=[WebSocket URL of the service]:URL:_urls' \
  '--max-rows=[taken as the client takes it, not used]:rows: ' \
  '--protocol=[transport protocol]:protocol:(ws quic)' \
  '--quic-url=[QUIC endpoint URL]:URL: ' \
  '--api-key=[API key for the service (never printed)]:API key: ' \
  '--seconds=[whole seconds of messages to sum up once connected (0: connect only)]:seconds: ' \
  '--messages[also print a line for each message]' \
  '--timeout=[whole seconds each step of connecting may take]:seconds: ' \
  '--json[one JSON object per line for each step]' \
  '--roots[list the trusted roots in use and exit]' \
  '--record=[write every message received as JSON lines]:recording file:_files'
