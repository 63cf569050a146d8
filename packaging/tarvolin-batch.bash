# bash completion for tarvolin-batch: its commands, each command's options, the values of the
# options that take a few known ones, and file names where a file is expected.

_tarvolin_batch_options() {
  local variogram="--type --cutoff --lags --increment --tolerance --angle --angle-tolerance --bandwidth --pairs-per-lag --transform --trend --drift"
  local grid="--xmin --xmax --ymin --ymax --resx --resy"
  local samples="--layer --field --field2 --crs --to-crs --duplicates"
  case $1 in
    stats) echo "$samples --help" ;;
    variogram) echo "$variogram $samples --help" ;;
    map) echo "$variogram --range $samples --help" ;;
    fit) echo "$variogram --model-name --nugget --smoothness --anisotropy --save $samples --help" ;;
    idw) echo "$grid --npts --radius --export --mask --mask-layer $samples --help" ;;
    krige) echo "--model $grid --azimuth --factor --export --neighbours --rows --band-rows --transform --trend --drift --mean --exceed --quantile --mask --mask-layer $samples --help" ;;
    simulate) echo "--model $grid --azimuth --factor --neighbours --realisations --first --seed --exceed --export --mask --mask-layer $samples --help" ;;
    simsummary) echo "--exceed --help" ;;
    validate | crossvalidate) echo "--model --azimuth --factor --csv --points --neighbours --transform --trend --drift --mean $samples --help" ;;
    study | run)
      local all="" c
      for c in map fit idw krige simulate validate; do all+=" $(_tarvolin_batch_options $c)"; done
      [[ $1 == run ]] && all+=" --samples"
      printf '%s\n' --validation $all | sort -u | tr '\n' ' '
      ;;
  esac
}

_tarvolin_batch() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
  COMPREPLY=()
  if ((COMP_CWORD == 1)); then
    mapfile -t COMPREPLY < <(compgen -W "stats variogram map fit idw krige validate crossvalidate
                                         simulate simsummary study run help --help --version" -- "$cur")
    return
  fi
  local command=${COMP_WORDS[1]}
  # The value of an option: a file, one of a few words, or anything (no proposal).
  local values=()
  case $prev in
    --model | --csv | --points | --mask | --drift | --samples | --validation)
      compopt -o filenames 2>/dev/null
      mapfile -t COMPREPLY < <(compgen -f -- "$cur")
      return
      ;;
    --type) values=("Traditional" "Indicator Continuous" "Indicator Categorical" "Traditional Crossed") ;;
    --model-name) values=(Spherical Exponential Gaussian Circular Pentaspherical Matern All) ;;
    --pairs-per-lag) values=(all 1000) ;;
    --transform) values=(none log nscore) ;;
    --trend) values=(none linear quadratic) ;;
    --export) values=(GTiff AAIGrid) ;;
    --crs | --to-crs) values=(EPSG:) ;;
    --duplicates) values=(keep mean first refuse) ;;
    --cutoff | --lags | --increment | --tolerance | --angle | --angle-tolerance | --bandwidth | \
      --range | --nugget | --xmin | --xmax | --ymin | --ymax | --resx | --resy | --npts | \
      --radius | --azimuth | --factor | --neighbours | --rows | --band-rows | --smoothness | --mean | --exceed | \
      --quantile | --layer | --field | --field2 | --mask-layer | --realisations | --first | --seed)
      return
      ;;
  esac
  if ((${#values[@]})); then
    # Values with blanks are proposed escaped; what is typed so far is compared unescaped.
    local typed=${cur//\\/} v
    typed=${typed#[\"\']}
    for v in "${values[@]}"; do
      [[ $v == "$typed"* ]] && COMPREPLY+=("$(printf '%q' "$v")")
    done
    [[ $prev == --crs || $prev == --to-crs ]] && compopt -o nospace 2>/dev/null
    return
  fi
  if [[ $cur == -* ]]; then
    mapfile -t COMPREPLY < <(compgen -W "$(_tarvolin_batch_options "$command")" -- "$cur")
    return
  fi
  # The operations of run, after the study file.
  if [[ $command == run ]] && ((COMP_CWORD > 2)); then
    mapfile -t COMPREPLY < <(compgen -W "stats variogram map fit idw krige validate crossvalidate
                                         simulate" -- "$cur")
    return
  fi
  # A positional argument: a sample (or validation, or study) file.
  compopt -o filenames 2>/dev/null
  mapfile -t COMPREPLY < <(compgen -f -- "$cur")
}

complete -F _tarvolin_batch tarvolin-batch
