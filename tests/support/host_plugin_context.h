// The plugin context the view gives plugins, for tests and benchmarks that
// load plugins without a view: here, only the host matters.
#pragma once

#include "Vun_KestroDelegate.h"

namespace VunTest {

class HostPluginContext : public Vun::MKestroRuntime {
public:
    explicit HostPluginContext(Vun::MHost& host) : fHost(host) {}
    Vun::MHost* GetAppWindow() const override { return &fHost; }
    Vun::HostViewController* GetAppViewController() const override { return nullptr; }
    lua_State* GetL() const override { return nullptr; }
    Vun::KestroPoint KestroPointToUIKitPoint(Vun::KestroPoint point) const override { return point; }
    void Suspend() override {}
    void Resume() override {}

private:
    Vun::MHost& fHost;
};

} // namespace VunTest
