# Sourced by the test scripts: tools are found as a normal user's shell finds them. On Debian that
# PATH has no /usr/sbin or /sbin; root's has, and CI runs as root, so without this a tool check that
# passes only for root would pass in CI too. A script that needs a tool from there adds the folder
# itself.
PATH=$(tr ':' '\n' <<<"$PATH" | grep -Ev '(^|/)sbin/?$' | paste -sd: -)
