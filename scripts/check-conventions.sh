#!/bin/bash
# Checks the tree's conventions: every shell script by shellcheck, every Python file by pycodestyle, no generated file in git.
#   check-conventions.sh        ctest runs it (Conventions.ShellPythonAndGeneratedFiles)
# Shell scripts are the files named *.sh and those whose first line starts a
# shell (sh, bash, dash or busybox sh); Python files those named *.py or
# started by python. They are git's files (tracked, and new ones not ignored)
# in a clone, every file but the build directories in a tree without git.
# The checkers' settings are in .shellcheckrc and setup.cfg. Prints every
# finding and exits 1 when there is one.
set -euo pipefail
cd "$(dirname "$0")/.."

inGit() {
    [ "$(git -c safe.directory="$PWD" rev-parse --show-toplevel 2>/dev/null)" = "$PWD" ]
}

# The tree's files, one a line, relative to the top.
treeFiles() {
    if inGit; then
        git -c safe.directory="$PWD" ls-files --cached --others --exclude-standard
    else
        find . \( -path './build*' -o -name .git -o -name node_modules -o -name __pycache__ \) -prune \
            -o -type f -print | sed 's|^\./||'
    fi
}

shell_files=()
python_files=()
while IFS= read -r file; do
    if [ ! -f "$file" ]; then
        continue
    fi
    first=$(head -n 1 "$file" | tr -d '\0')
    if [[ $file == *.sh || $first =~ ^#!.*[/\ ](ba|da)?sh(\ |$) ]]; then
        shell_files+=("$file")
    elif [[ $file == *.py || $first =~ ^#!.*python ]]; then
        python_files+=("$file")
    fi
done < <(treeFiles | sort)

for tool in shellcheck pycodestyle; do
    if ! command -v "$tool" >/dev/null; then
        echo "check-conventions.sh: $tool is missing (bash scripts/install-deps.sh --tests installs it)" >&2
        exit 1
    fi
done

status=0
shellcheck -f gcc "${shell_files[@]}" || status=1
pycodestyle "${python_files[@]}" || status=1
if inGit; then
    # Files git would ignore are made by builds and runs: none belongs in git.
    mapfile -t generated < <(git -c safe.directory="$PWD" ls-files --cached --ignored --exclude-standard)
    if [ ${#generated[@]} -gt 0 ]; then
        printf 'check-conventions.sh: generated file in git: %s\n' "${generated[@]}" >&2
        status=1
    fi
    if ! git -c safe.directory="$PWD" check-ignore -q --no-index tests/board/harness/__pycache__/harness.pyc; then
        echo "check-conventions.sh: Python's __pycache__/ is not ignored (.gitignore)" >&2
        status=1
    fi
else
    echo "check-conventions.sh: no git here: the check for generated files is skipped"
fi
echo "check-conventions.sh: ${#shell_files[@]} shell scripts, ${#python_files[@]} Python files checked"
exit "$status"
