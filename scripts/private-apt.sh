# Sourced by scripts: apt for another architecture, with a private state and an empty dpkg status.
#
#   privateAptSetUp ARCH DIR   # lists, .debs and the empty status under DIR
#   privateApt ARGS...         # apt-get with that configuration
#
# The host's sources, keys and network settings are used as they are; the
# host's own package state is neither read nor changed.

privateAptSetUp() {
    local arch=$1 dir=$2
    mkdir -p "$dir/lists/partial" "$dir/archives/partial"
    : > "$dir/status"
    cat > "$dir/apt.conf" <<EOF
APT::Architecture "$arch";
APT::Architectures { "$arch"; };
APT::Install-Recommends "false";
Dir::State "$dir";
Dir::State::lists "$dir/lists";
Dir::State::status "$dir/status";
Dir::Cache "$dir";
Dir::Cache::archives "$dir/archives";
EOF
    private_apt_config=$dir/apt.conf
}

privateApt() {
    apt-get -c "$private_apt_config" "$@"
}
