# SPDX-License-Identifier: LGPL-2.1-or-later
# Bash completion of the Vessaro tools: vessaro-settings, vessaro1-grab,
# vessaro2-grab, vessaro-rtsp and vessaro-serve. Installed once per command name into
# share/bash-completion/completions, where bash-completion looks it up.
# The option lists follow the programs' --help (a test compares them).

_vessaro_grab() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
  case $prev in
    --sdk) COMPREPLY=($(compgen -W "sim v4l2" -- "$cur")); return ;;
    --out | --settings) COMPREPLY=($(compgen -d -- "$cur")); return ;;
    --source) COMPREPLY=($(compgen -W "1= 2= 3= 4=" -- "$cur")); compopt -o nospace 2>/dev/null; return ;;
    --frames | --seconds | --every | --cards | --fps) return ;;
  esac
  COMPREPLY=($(compgen -W "--help --version --frames --seconds --every --snapshot --out --settings --sdk --cards --fps --source" -- "$cur"))
}

_vessaro_rtsp() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
  case $prev in
    --sdk) COMPREPLY=($(compgen -W "sim v4l2" -- "$cur")); return ;;
    --encoder) COMPREPLY=($(compgen -W "h264 jpeg" -- "$cur")); return ;;
    --channels) COMPREPLY=($(compgen -W "1 2 3 4" -- "$cur")); return ;;
    --address) COMPREPLY=($(compgen -W "127.0.0.1 ::1 0.0.0.0 ::" -- "$cur")); return ;;
    --settings | --settings-dir) COMPREPLY=($(compgen -d -- "$cur")); return ;;
    --auth-file | --tls-cert | --tls-key) COMPREPLY=($(compgen -f -- "$cur")); return ;;
    --port | --max-clients) return ;;
  esac
  COMPREPLY=($(compgen -W "--help --version --address --auth-file --tls-cert --tls-key --max-clients --port --encoder --channels --settings --settings-dir --sdk" -- "$cur"))
}

_vessaro_serve() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
  case $prev in
    --sdk) COMPREPLY=($(compgen -W "sim v4l2" -- "$cur")); return ;;
    --generation) COMPREPLY=($(compgen -W "1 2" -- "$cur")); return ;;
    --address) COMPREPLY=($(compgen -W "127.0.0.1 ::1 0.0.0.0 ::" -- "$cur")); return ;;
    --settings) COMPREPLY=($(compgen -d -- "$cur")); return ;;
    --rtsp-encoder) COMPREPLY=($(compgen -W "h264 jpeg" -- "$cur")); return ;;
    --auth-file | --tls-cert | --tls-key) COMPREPLY=($(compgen -f -- "$cur")); return ;;
    --http-port | --rtsp-port | --jpeg-quality | --max-clients | --allow-origin) return ;;
  esac
  COMPREPLY=($(compgen -W "--help --version --address --auth-file --tls-cert --tls-key --max-clients --http-port --rtsp-port --no-rtsp --rtsp-encoder --allow-origin --generation --jpeg-quality --settings --sdk" -- "$cur"))
}

_vessaro_settings() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
  local command="" at=0 i
  for ((i = 1; i < COMP_CWORD; i++)); do
    case ${COMP_WORDS[i]} in
      show | init | set | add-channel | cards) command=${COMP_WORDS[i]}; at=$i; break ;;
    esac
  done
  if [[ -z $command ]]; then
    COMPREPLY=($(compgen -W "show init set add-channel cards --help --version" -- "$cur"))
    return
  fi
  case $prev in
    --sdk) COMPREPLY=($(compgen -W "sim v4l2" -- "$cur")); return ;;
    --cameras | --channels) COMPREPLY=($(compgen -W "1 2 3 4" -- "$cur")); return ;;
    --settings) COMPREPLY=($(compgen -d -- "$cur")); return ;;
  esac
  if [[ $cur == -* ]]; then
    case $command in
      show | cards) COMPREPLY=($(compgen -W "--sdk --settings --help" -- "$cur")) ;;
      init) COMPREPLY=($(compgen -W "--cameras --channels --settings --help" -- "$cur")) ;;
      set | add-channel) COMPREPLY=($(compgen -W "--settings --help" -- "$cur")) ;;
    esac
    return
  fi
  # The folder comes first after the command.
  if ((COMP_CWORD == at + 1)) || [[ $command != set ]]; then
    COMPREPLY=($(compgen -d -- "$cur"))
    return
  fi
  # set DIR [card | channel N] NAME=VALUE ...: the names of the part in force.
  local part=ini
  for ((i = at + 2; i < COMP_CWORD; i++)); do
    case ${COMP_WORDS[i]} in
      card) part=card ;;
      channel) part=channel ;;
    esac
  done
  if [[ $prev == channel ]]; then
    COMPREPLY=($(compgen -W "1 2 3 4" -- "$cur"))
    return
  fi
  local names
  case $part in
    ini) names="cameraCount= width= height= videoFormat= crystalSelect= mergeWidth[1]= mergeWidth[2]= mergeWidth[3]= rotateDirection= brightness[0]= contrast[0]= brightness[1]= contrast[1]= brightness[2]= contrast[2]= brightness[3]= contrast[3]=" ;;
    card) names="cardType= videoFormat= videoSource= sourceIndex= assemblyType=" ;;
    channel) names="width= height= brightness= contrast= hue= saturation= crop.left= crop.right= crop.top= crop.bottom= rotate=" ;;
  esac
  COMPREPLY=($(compgen -W "$names card channel" -- "$cur"))
  compopt -o nospace 2>/dev/null
}

complete -F _vessaro_grab vessaro1-grab vessaro2-grab
complete -F _vessaro_settings vessaro-settings
complete -F _vessaro_rtsp vessaro-rtsp
complete -F _vessaro_serve vessaro-serve
