# fish completion for scanner-tui
complete -c scanner-tui -f
complete -c scanner-tui -l url -x -d 'WebSocket URL of the service'
complete -c scanner-tui -l max-rows -x -d 'Most rows per tab'
complete -c scanner-tui -l protocol -x -a 'ws quic' -d 'Transport protocol'
complete -c scanner-tui -l quic-url -x -d 'QUIC endpoint URL'
complete -c scanner-tui -l api-key -x -d 'API key for the service'
complete -c scanner-tui -s h -l help -d 'Print help'
complete -c scanner-tui -s V -l version -d 'Print version'
