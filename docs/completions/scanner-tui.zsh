#compdef scanner-tui
# zsh completion for scanner-tui

_arguments -S \
  '(- *)'{-h,--help}'[print help]' \
  '(- *)'{-V,--version}'[print version]' \
  '--url=[WebSocket URL of the service]:URL:_urls' \
  '--max-rows=[most rows per tab]:rows: ' \
  '--protocol=[transport protocol]:protocol:(ws quic)' \
  '--quic-url=[QUIC endpoint URL]:URL: ' \
  '--api-key=[API key for the service]:API key: '
