#pragma once

namespace pinwharf::test {

/// While alive, every connect() of this process to an address off this machine (not a Unix socket, not loopback)
/// fails at once with ENETUNREACH, as in a network namespace without a route, and is counted: so a test sees
/// whether anything tried to reach a remote host, without one existing and without waiting for a timeout.
class NoRouteOffThisMachine {
public:
    NoRouteOffThisMachine();
    ~NoRouteOffThisMachine();
    NoRouteOffThisMachine(const NoRouteOffThisMachine&) = delete;
    NoRouteOffThisMachine& operator=(const NoRouteOffThisMachine&) = delete;

    /// The connect() calls made to such addresses since this began.
    [[nodiscard]] int attempts() const;
};

} // namespace pinwharf::test
