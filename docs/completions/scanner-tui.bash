# bash completion for scanner-tui                              -*- shell-script -*-

_scanner_tui()
{
    local cur prev words cword split
    _init_completion -s || return

    case $prev in
        --protocol)
            COMPREPLY=($(compgen -W 'ws quic' -- "$cur"))
            return
            ;;
        --url | --quic-url | --api-key | --max-rows | -h | --help | -V | --version)
            return
            ;;
    esac
    $split && return

    COMPREPLY=($(compgen -W '--url --max-rows --protocol --quic-url --api-key
        --help --version' -- "$cur"))
} &&
    complete -F _scanner_tui scanner-tui

# ex: filetype=sh
