# shellcheck shell=bash
# Which linter a file belongs to, by its name or, for a script without an ending, by its
# first line. Sourced by scripts/lint (the tracked tree) and the pre-commit hook (staged files).

# has_ending PATH: whether the file's own name (not its folder's) has an ending.
has_ending() {
  case ${1##*/} in
    *.*) return 0 ;;
    *) return 1 ;;
  esac
}

# kind_of PATH FIRST_LINE: sets REPLY to cpp, python, shell or ts, or empty for anything else
# (a variable, not output: it runs once per tracked file).
kind_of() {
  REPLY=""
  case $1 in
    fuzz/corpus/*) ;; # fuzzer inputs, not code
    *.cpp | *.hpp | *.h | *.c) REPLY=cpp ;;
    *.py) REPLY=python ;;
    *.sh | *.bash) REPLY=shell ;;
    ui/*.ts | ui/*.tsx | ui/*.js | ui/*.mjs | e2e/*.ts | e2e/*.js) REPLY=ts ;;
    *)
      if ! has_ending "$1"; then
        case $2 in
          '#!'*python*) REPLY=python ;;
          '#!'*bash* | '#!'*/sh | '#!'*' sh') REPLY=shell ;;
        esac
      fi
      ;;
  esac
}

# tracked_of_kind KIND: the tracked files of that kind, as they are in the working tree.
tracked_of_kind() {
  local path first
  while IFS= read -r -d '' path; do
    first=""
    if [[ $path != fuzz/corpus/* ]] && ! has_ending "$path" && [ -f "$path" ]; then
      IFS= read -r first <"$path" || true
    fi
    kind_of "$path" "$first"
    if [ "$REPLY" = "$1" ]; then printf '%s\n' "$path"; fi
  done < <(git ls-files -z)
}
