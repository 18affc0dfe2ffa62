# bash completion for scanner-probe                            -*- shell-script -*-

_scanner_probe()
{
    local cur prev words cword split
    _init_completion -s || return

    case $prev in
        --protocol)
            COMPREPLY=($(compgen -W 'ws quic' -- "$cur"))
            return
            ;;
        --record)
            _filedir
            return
            ;;
        --url | --quic-url | --api-key | --max-rows | --seconds | --timeout | -h | --help | -V | --version)
            return
            ;;
    esac
    $split && return

    COMPREPLY=($(compgen -W '--url --max-rows --protocol --quic-url --api-key
        --seconds --messages --timeout --json --roots --record --help --version' -- "$cur"))
} &&
    complete -F _scanner_probe scanner-probe

# ex: filetype=sh
