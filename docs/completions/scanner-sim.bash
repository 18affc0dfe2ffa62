# bash completion for scanner-sim                              -*- shell-script -*-

_scanner_sim()
{
    local cur prev words cword split
    _init_completion -s || return

    case $prev in
        --cert | --key | --messages-file | --replay)
            _filedir
            return
            ;;
        --tls-version)
            COMPREPLY=($(compgen -W '1.2 1.3' -- "$cur"))
            return
            ;;
        --host)
            COMPREPLY=($(compgen -W '127.0.0.1 ::1' -- "$cur"))
            return
            ;;
        --refuse-upgrade)
            COMPREPLY=($(compgen -W '401 403 429 503' -- "$cur"))
            return
            ;;
        --close-code)
            COMPREPLY=($(compgen -W '1000 1001 1011' -- "$cur"))
            return
            ;;
        --port | --quic-port | --api-key | --symbols | --rate | --rows | \
            --afterhours-interval | --pregenerate | --seed | \
            --close-after-messages | --huge-bytes | --speed | --go-dead-after | \
            -h | --help | -V | --version)
            return
            ;;
    esac
    $split && return

    COMPREPLY=($(compgen -W '--host --port --cert --key --tls-version --api-key
        --symbols --rate --rows --afterhours-interval --pregenerate --seed --log
        --close-after-handshake --close-after-messages --binary --invalid-utf8
        --malformed --ping-payload --huge --huge-bytes --stall --help --version
        --quic-port --quic-refuse-auth --quic-reply-no-newline --quic-long-reply
        --quic-empty-frame --quic-oversize-frame --quic-short-stream
        --quic-two-frames --quic-wrong-alpn --messages-file --replay --speed
        --refuse-upgrade --close-code --go-dead-after' -- "$cur"))
} &&
    complete -F _scanner_sim scanner-sim

# ex: filetype=sh
