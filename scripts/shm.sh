# What a run of the tests or benchmarks leaves in shared memory. Sourced by
# scripts/test.sh and scripts/bench.sh.
#
# The named objects of an instance are files in otdr-<uid>/<instance>/ of
# /dev/shm (else XDG_RUNTIME_DIR or /tmp; platform/os/instance.h). The run
# names an instance of its own, and every test, fuzz target, seed maker and
# benchmark names its own below it (<run>-...), so that what it leaves is
# known as the run's, beside other runs and a running instrument.

shm_bases=(/dev/shm "${XDG_RUNTIME_DIR:-/nonexistent}" /tmp)

# The per-user folders there are now, one a line.
shm_users() {
    local base user
    for base in "${shm_bases[@]}"; do
        for user in "$base"/otdr-*/; do
            [ -d "$user" ] && echo "${user%/}"
        done
    done
    return 0
}

# Names the run's instance and notes the per-user folders that were there.
shm_begin() {
    export OTDR_INSTANCE="run$$-$(date +%s)"
    shm_users_before=$(shm_users)
}

# Fails (1) on every instance folder of the run that is left, after naming
# and removing it; a per-user folder the run made goes once it is empty.
shm_end() {
    local left=0 base folder user
    for base in "${shm_bases[@]}"; do
        for folder in "$base"/otdr-*/"$OTDR_INSTANCE" "$base"/otdr-*/"$OTDR_INSTANCE"-*; do
            [ -e "$folder" ] || continue
            echo "left in shared memory: $folder: $(ls -A "$folder" | head -20 | tr '\n' ' ')" >&2
            rm -rf "$folder"
            left=1
        done
    done
    while read -r user; do
        grep -qxF "$user" <<<"$shm_users_before" || rmdir "$user" 2>/dev/null || true
    done < <(shm_users)
    return $left
}
