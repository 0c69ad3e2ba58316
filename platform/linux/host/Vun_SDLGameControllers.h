// SDL's game controllers as the host's controllers: connections, buttons,
// sticks, triggers and the controllers' motion sensors.
//
// - Controllers attached when Open runs connect at once, before any
//   listener starts, so they bring no status event; SDL's own "added"
//   notices for them are ignored.
// - START is the pause button; its release is not reported (pause has
//   none).
// - Sticks: ±32767 → ±1, y turned to point up. Triggers: 0 ... 32767 → 0
//   ... 1, pressed from kTriggerPressed on and released below it.
// - Motion: SDL reports the whole acceleration (m/s²); it is turned into g
//   and split into gravity (a slow low-pass filter: a tenth of each sample)
//   and the user's part (the rest). Gyroscope readings go to the host's
//   motion manager, which then has a gyroscope.
#pragma once

#include "Vun_HostGameControllers.h"

#include <SDL.h>

#include <map>
#include <memory>
#include <string>

namespace Vun {

class SDLGameControllers {
public:
    static constexpr float kTriggerPressed = 0.5f;

    SDLGameControllers();
    // Disconnects every controller and closes the subsystem.
    ~SDLGameControllers();

    SDLGameControllers(const SDLGameControllers&) = delete;
    SDLGameControllers& operator=(const SDLGameControllers&) = delete;

    // False, with the reason in error, when SDL has no game controllers.
    bool Open(std::string* error = nullptr);
    // Answers whether the event was a controller's.
    bool Handle(const SDL_Event& event);
    size_t GetCount() const { return fControllers.size(); }

private:
    class Controller;

    void Add(int deviceIndex);
    Controller* Find(SDL_JoystickID id) const;

    bool fOpen = false;
    std::map<SDL_JoystickID, std::unique_ptr<Controller>> fControllers;
};

} // namespace Vun
