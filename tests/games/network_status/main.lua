-- Watches the loopback address: about five seconds later one status event
-- arrives; the one-shot connection check answers too.
local status = network.getConnectionStatus()
print("connection status", type(status.isConnected), type(status.isMobile))
print("can detect", network.canDetectNetworkStatusChanges)

network.setStatusListener("127.0.0.1", function(event)
    print(event.name, event.address, "reachable", event.isReachable, "cellular", event.isReachableViaCellular,
          "at", math.floor(system.getTimer() / 1000))
    os.exit(0)
end)
