# fish completion for scanner-probe
complete -c scanner-probe -f
complete -c scanner-probe -l url -x -d 'WebSocket URL of the service'
complete -c scanner-probe -l max-rows -x -d 'Taken as the client takes it, not used'
complete -c scanner-probe -l protocol -x -a 'ws quic' -d 'Transport protocol'
complete -c scanner-probe -l quic-url -x -d 'QUIC endpoint URL'
complete -c scanner-probe -l api-key -x -d 'API key for the service (never printed)'
complete -c scanner-probe -l seconds -x -d 'Whole seconds of messages to report once connected'
complete -c scanner-probe -l timeout -x -d 'Whole seconds each step of connecting may take'
complete -c scanner-probe -l json -d 'One JSON object per line for each step'
complete -c scanner-probe -l roots -d 'List the trusted roots in use and exit'
complete -c scanner-probe -l record -r -F -d 'Write every message received as JSON lines'
complete -c scanner-probe -s h -l help -d 'Print help'
complete -c scanner-probe -s V -l version -d 'Print version'
