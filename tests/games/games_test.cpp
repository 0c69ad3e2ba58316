// Whole-game tests: every folder here holding a game.test is a small game run
// as a user runs it, `kestro run DIR --headless ... --screenshot FILE`, then
// checked against its game.test:
//
//   # comment
//   run: --frames 10 --size 320x480   arguments after --headless (the default)
//   exit: 0                           exit status (default 0)
//   line: TEXT                        a whole stdout line; lines in this order
//   absent: TEXT                      no stdout or stderr line (of the game
//                                     or its peer) contains it
//   pixel: X Y R G B [TOL]            screenshot pixel, channels within TOL (8)
//   server: loopback                  starts the loopback HTTP(S) server of the
//                                     network tests; "{server}" in run:
//                                     becomes its http URL
//   input: FRAME touch X Y began|moved|ended|cancelled [FINGER]
//                                     FINGER (1 when not given) tells the
//                                     fingers of a multi-touch apart
//   input: FRAME key NAME down|up
//   env: NAME=VALUE                   sets the variable for the game's
//                                     processes; "{scratch}" in VALUE
//                                     becomes the test's scratch folder
//   peer: GAME ARGS...                runs a second game (a folder here) at
//                                     the same time, as `kestro run GAME
//                                     --headless ARGS...` ({scratch} too)
//   peer-line: TEXT                   a whole stdout line of the peer; in order
//   peer-exit: 0                      the peer's exit status (default 0)
//   filesize: BYTES                   the game (run without input) writes
//                                     files of at most BYTES: a write past
//                                     that fails ("File too large")
//   serve: FOLDER                     a loopback HTTP server on 127.0.0.1
//                                     (a free port) serves the game's
//                                     FOLDER, /redirect answers 302 to
//                                     /page.html, and /never is a page
//                                     that never ends; the game finds its URL in
//                                     the environment's KESTRO_TEST_SERVER
//   input: FRAME wheel X Y DX DY             a mouse wheel scroll over (X, Y)
//   input: FRAME webLink|webForm URL         the first web view follows a
//                                             link (or sends a form) to URL,
//                                             relative to its page; "SERVER"
//                                             at its start is the server's URL
//   input: FRAME text WORDS...                typed text (the words joined by
//                                             single spaces) for the focused
//                                             text field or box
//   input: FRAME accelerometer X Y Z          a sample in g
//   input: FRAME gyroscope X Y Z              rotation rates, radians/second
//   input: FRAME location LAT LON [ALT [ACCURACY [SPEED [COURSE]]]]
//   input: FRAME heading GEOGRAPHIC MAGNETIC  degrees
//   input: FRAME locationError CODE MESSAGE...
//   input: FRAME locationServices on|off     the machine's location services
//   input: FRAME orientation portrait|portraitUpsideDown|landscapeLeft|
//                            landscapeRight|faceUp|faceDown (the event's names)
//   input: FRAME controller NAME connect|disconnect|pause
//   input: FRAME controller NAME press|release BUTTON  (the key names:
//                            buttonA, leftShoulderButton2, up ...)
//   input: FRAME controller NAME axis AXIS VALUE  (leftX, leftY, rightX,
//                            rightY: -1 ... 1, y up; leftTrigger,
//                            rightTrigger: 0 ... 1)
//   input: FRAME audio interruption began|ended   the audio session's
//   input: FRAME audio device removed|added       interruptions
//   video: FILE FPS RRGGBB...         writes a video of one frame per colour
//                                     at FPS frames a second to FILE in the
//                                     test's scratch folder before the run;
//                                     "{scratch}" in run: becomes that folder
//                                     (e.g. --data {scratch}/data and FILE
//                                     data/Documents/clip.mkv); a word
//                                     tone=HZ among the colours gives it a
//                                     sine tone of HZ as its sound
//   fifo: FILE                        makes a named pipe (no writer ever
//                                     opens it) at FILE in the test's
//                                     scratch folder before the run, where
//                                     a file the game reads back would be
//                                     (e.g. data/Preferences/defaults)
//   base: GAME                        the game is this folder's files over
//                                     those of GAME (a folder here), put
//                                     together in the test's scratch folder:
//                                     games that differ in a file or two
//                                     share the rest
//
// Besides what its game.test says, no run may print a library's own line
// (GLib's warnings, the GL driver's, the sound libraries', fontconfig's).
//
// A game without input runs the real tool as a child process. A game with
// input runs the same runner in a fresh run of this test binary, its headless
// host handing each event to the game's view just before frame FRAME (the
// launch runs frame 0, so FRAME is 1 or more); touch positions are in screen
// points, key names the engine's ("a", "space", "left"...). Sensor samples
// come from the machine's sensors, stamped with the frame's time.

#include <gtest/gtest.h>

#ifdef KESTRO_TOOL

#include <httplib.h>

#include "Vun_File.h"
#include "Vun_GameRunner.h"
#include "Vun_HeadlessHost.h"
#include "Vun_HostView.h"
#include "Vun_HostWebView.h"
#include "Vun_KestroViewInput.h"
#include "Vun_LinuxImageDecoder.h"
#include "loopback_http_server.h"
#include "video_files.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <thread>
#include <vector>

namespace GamesTests {

namespace {

// A game that has not ended by then is stopped: it hangs. A run under the
// sanitizers takes a second or two on an idle machine, but ten times that and
// more on a loaded one, so the limit only catches hangs.
constexpr unsigned kTimeoutSeconds = 300;

struct PixelCheck {
    int x = 0;
    int y = 0;
    int rgb[3] = {0, 0, 0};
    int tolerance = 8;
    std::string text;
};

struct InputEvent {
    long frame = 0;
    bool isTouch = true;
    int phase = Vun::kHostTouchBegan;  // touches
    long finger = 1;
    float x = 0.0f;
    float y = 0.0f;
    int keyCode = 0;                   // keys
    bool down = true;
    bool isWheel = false;              // wheel: x, y and numbers = {dx, dy}
    std::string sensor;                // sensors: the word after FRAME
    std::vector<double> numbers;
    std::string text;
    std::vector<std::string> words;    // controllers: after "controller"
};

struct GameTest {
    std::vector<std::string> runArguments{"--frames", "10", "--size", "320x480"};
    int exitStatus = 0;
    std::vector<std::string> lines;
    std::vector<std::string> absent;
    std::vector<PixelCheck> pixels;
    std::vector<InputEvent> inputs;
    bool server = false;
    long fileSizeLimit = 0;  // none
    std::string servedFolder;
    std::vector<std::pair<std::string, std::string>> environment;
    std::string baseGame;                    // empty: the folder alone
    std::vector<std::string> peerArguments;  // empty: no peer
    std::vector<std::string> peerLines;
    int peerExitStatus = 0;
    struct Video {
        std::string file;
        int fps = 0;
        std::vector<VideoFiles::Rgb> colours;
        VideoFiles::Tone tone;
    };
    std::vector<Video> videos;
    std::vector<std::string> fifos;
};

std::vector<std::string> Words(const std::string& text)
{
    std::istringstream in(text);
    std::vector<std::string> words;
    std::string word;
    while (in >> word)
    {
        words.push_back(word);
    }
    return words;
}

bool ParseInt(const std::string& text, long& value)
{
    char* end = nullptr;
    errno = 0;
    value = std::strtol(text.c_str(), &end, 10);
    return !text.empty() && *end == '\0' && errno == 0;
}

// The USB usage code the engine names so; 0 for none.
int KeyCodeForName(const std::string& name)
{
    for (int code = 1; code < 1024; ++code)
    {
        if (name == Vun::AppleKeyServices::GetNameForKey(code))
        {
            return code;
        }
    }
    return 0;
}

bool ParseDouble(const std::string& text, double& value)
{
    char* end = nullptr;
    errno = 0;
    value = std::strtod(text.c_str(), &end);
    return !text.empty() && *end == '\0' && errno == 0;
}

// The device's own orientation number (1 to 6) for the engine's name of it;
// 0 for none. The device numbers a landscape by where its top points, the
// engine by where the home side is: their lefts and rights are swapped.
int DeviceOrientationForName(const std::string& name)
{
    static const char* const kNames[] = {"portrait",      "portraitUpsideDown", "landscapeRight",
                                         "landscapeLeft", "faceUp",             "faceDown"};
    const auto* found = std::find(std::begin(kNames), std::end(kNames), name);
    return found == std::end(kNames) ? 0 : static_cast<int>(found - std::begin(kNames)) + 1;
}

// Sensor words: how many numbers each takes at least and at most.
bool ParseSensorInput(const std::vector<std::string>& words, InputEvent& event)
{
    struct Shape {
        const char* name;
        size_t least;
        size_t most;
    };
    static const Shape kShapes[] = {{"accelerometer", 3, 3}, {"gyroscope", 3, 3}, {"location", 2, 6},
                                    {"heading", 2, 2},       {"locationError", 1, 1}};
    event.isTouch = false;
    event.sensor = words[1];
    if (event.sensor == "orientation")
    {
        event.keyCode = words.size() == 3 ? DeviceOrientationForName(words[2]) : 0;
        return event.keyCode != 0;
    }
    if (event.sensor == "locationServices")
    {
        event.keyCode = words.size() == 3 && words[2] == "on" ? 1 : 0;
        return words.size() == 3 && (words[2] == "on" || words[2] == "off");
    }
    for (const Shape& shape : kShapes)
    {
        if (event.sensor != shape.name)
        {
            continue;
        }
        size_t count = words.size() - 2;
        if (event.sensor == "locationError")
        {
            // The rest is the error's message.
            for (size_t i = 3; i < words.size(); ++i)
            {
                event.text += (i > 3 ? " " : "") + words[i];
            }
            count = std::min<size_t>(count, 1);
        }
        if (count < shape.least || count > shape.most)
        {
            return false;
        }
        for (size_t i = 0; i < count; ++i)
        {
            double value = 0.0;
            if (!ParseDouble(words[2 + i], value))
            {
                return false;
            }
            event.numbers.push_back(value);
        }
        return true;
    }
    return false;
}

const char* const kControllerButtons[] = {"buttonA", "buttonB", "buttonX", "buttonY",
                                          "leftShoulderButton1", "leftShoulderButton2",
                                          "rightShoulderButton1", "rightShoulderButton2",
                                          "left", "up", "right", "down"};
const char* const kControllerAxes[] = {"leftX", "leftY", "rightX", "rightY", "leftTrigger", "rightTrigger"};

template <size_t N>
int IndexOf(const char* const (&names)[N], const std::string& name)
{
    const auto* found = std::find(std::begin(names), std::end(names), name);
    return found == std::end(names) ? -1 : static_cast<int>(found - std::begin(names));
}

bool ParseControllerInput(const std::vector<std::string>& words, InputEvent& event)
{
    event.isTouch = false;
    event.sensor = "controller";
    event.words.assign(words.begin() + 2, words.end());
    const std::vector<std::string>& w = event.words;
    if (w.size() == 2)
    {
        return w[1] == "connect" || w[1] == "disconnect" || w[1] == "pause";
    }
    if (w.size() == 3 && (w[1] == "press" || w[1] == "release"))
    {
        return IndexOf(kControllerButtons, w[2]) >= 0;
    }
    double value = 0.0;
    if (w.size() == 4 && w[1] == "axis" && IndexOf(kControllerAxes, w[2]) >= 0 && ParseDouble(w[3], value))
    {
        event.numbers.push_back(value);
        return true;
    }
    return false;
}

bool ParseInput(const std::vector<std::string>& words, InputEvent& event)
{
    long frame = 0;
    if (words.size() < 2 || !ParseInt(words[0], frame) || frame < 1)
    {
        return false;
    }
    event.frame = frame;
    if (words[1] == "touch" && (words.size() == 5 || words.size() == 6))
    {
        if (words.size() == 6 && (!ParseInt(words[5], event.finger) || event.finger < 1))
        {
            return false;
        }
        static const char* const kPhases[] = {"began", "moved", "stationary", "ended", "cancelled"};
        const auto* phase = std::find(std::begin(kPhases), std::end(kPhases), words[4]);
        long x = 0;
        long y = 0;
        if (phase == std::end(kPhases) || !ParseInt(words[2], x) || !ParseInt(words[3], y))
        {
            return false;
        }
        event.isTouch = true;
        event.phase = static_cast<int>(phase - std::begin(kPhases));
        event.x = static_cast<float>(x);
        event.y = static_cast<float>(y);
        return true;
    }
    if (words[1] == "key" && words.size() == 4 && (words[3] == "down" || words[3] == "up"))
    {
        event.isTouch = false;
        event.keyCode = KeyCodeForName(words[2]);
        event.down = words[3] == "down";
        return event.keyCode != 0;
    }
    if (words[1] == "wheel" && words.size() == 6)
    {
        long x = 0;
        long y = 0;
        long dx = 0;
        long dy = 0;
        if (!ParseInt(words[2], x) || !ParseInt(words[3], y) || !ParseInt(words[4], dx) || !ParseInt(words[5], dy))
        {
            return false;
        }
        event.isTouch = false;
        event.isWheel = true;
        event.x = static_cast<float>(x);
        event.y = static_cast<float>(y);
        event.numbers = {static_cast<double>(dx), static_cast<double>(dy)};
        return true;
    }
    if (words[1] == "controller")
    {
        return ParseControllerInput(words, event);
    }
    if ((words[1] == "webLink" || words[1] == "webForm") && words.size() == 3)
    {
        event.isTouch = false;
        event.sensor = words[1];
        event.text = words[2];
        return true;
    }
    if (words[1] == "audio")
    {
        event.isTouch = false;
        event.sensor = words[1];
        event.words.assign(words.begin() + 2, words.end());
        return event.words.size() == 2 &&
               ((event.words[0] == "interruption" && (event.words[1] == "began" || event.words[1] == "ended")) ||
                (event.words[0] == "device" && (event.words[1] == "removed" || event.words[1] == "added")));
    }
    if (words[1] == "text" && words.size() > 2)
    {
        event.isTouch = false;
        event.sensor = "text";
        for (size_t i = 2; i < words.size(); ++i)
        {
            event.text += (i > 2 ? " " : "") + words[i];
        }
        return true;
    }
    return ParseSensorInput(words, event);
}

// Reads game.test; false with the reason in error for a line it cannot use.
bool ParseGameTest(const std::string& path, GameTest& test, std::string& error)
{
    std::ifstream in(path);
    if (!in)
    {
        error = "cannot read " + path;
        return false;
    }
    std::string line;
    int number = 0;
    while (std::getline(in, line))
    {
        ++number;
        if (!line.empty() && line.back() == '\r')
        {
            line.pop_back();
        }
        const size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line[start] == '#')
        {
            continue;
        }
        const size_t colon = line.find(':', start);
        const std::string key = colon == std::string::npos ? "" : line.substr(start, colon - start);
        std::string value = colon == std::string::npos ? "" : line.substr(colon + 1);
        value.erase(0, std::min(value.size(), value.find_first_not_of(" \t")));
        const std::vector<std::string> words = Words(value);
        bool good = true;
        if (key == "run")
        {
            test.runArguments = words;
        }
        else if (key == "server")
        {
            good = value == "loopback";
            test.server = good;
        }
        else if (key == "filesize")
        {
            good = words.size() == 1 && ParseInt(words[0], test.fileSizeLimit) && test.fileSizeLimit > 0;
        }
        else if (key == "exit")
        {
            long status = 0;
            good = words.size() == 1 && ParseInt(words[0], status);
            test.exitStatus = static_cast<int>(status);
        }
        else if (key == "line")
        {
            test.lines.push_back(value);
        }
        else if (key == "env")
        {
            const size_t equals = value.find('=');
            good = equals != std::string::npos && equals > 0;
            test.environment.emplace_back(value.substr(0, good ? equals : 0), value.substr(good ? equals + 1 : 0));
        }
        else if (key == "base")
        {
            good = words.size() == 1 && words[0].find('/') == std::string::npos && words[0] != "..";
            test.baseGame = good ? words[0] : "";
        }
        else if (key == "peer")
        {
            good = !words.empty() && words[0].find("..") == std::string::npos && words[0][0] != '/';
            test.peerArguments = words;
        }
        else if (key == "peer-line")
        {
            test.peerLines.push_back(value);
        }
        else if (key == "peer-exit")
        {
            long status = 0;
            good = words.size() == 1 && ParseInt(words[0], status);
            test.peerExitStatus = static_cast<int>(status);
        }
        else if (key == "fifo")
        {
            good = words.size() == 1 && words[0].find("..") == std::string::npos && words[0][0] != '/';
            test.fifos.push_back(good ? words[0] : "");
        }
        else if (key == "video")
        {
            GameTest::Video video;
            long fps = 0;
            good = words.size() >= 3 && ParseInt(words[1], fps) && fps > 0 && fps <= 120 &&
                   words[0].find("..") == std::string::npos && words[0][0] != '/';
            for (size_t i = 2; good && i < words.size(); ++i)
            {
                if (words[i].compare(0, 5, "tone=") == 0)
                {
                    long hz = 0;
                    good = ParseInt(words[i].substr(5), hz) && hz > 0 && hz < 11025;
                    video.tone.hz = static_cast<double>(hz);
                    continue;
                }
                char* end = nullptr;
                const unsigned long rgb = std::strtoul(words[i].c_str(), &end, 16);
                good = words[i].size() == 6 && *end == '\0';
                video.colours.push_back({static_cast<uint8_t>(rgb >> 16), static_cast<uint8_t>(rgb >> 8),
                                         static_cast<uint8_t>(rgb)});
            }
            video.file = good ? words[0] : "";
            video.fps = static_cast<int>(fps);
            test.videos.push_back(video);
        }
        else if (key == "absent")
        {
            good = !value.empty();
            test.absent.push_back(value);
        }
        else if (key == "pixel")
        {
            PixelCheck pixel;
            long numbers[6] = {0, 0, 0, 0, 0, 8};
            good = words.size() == 5 || words.size() == 6;
            for (size_t i = 0; good && i < words.size(); ++i)
            {
                good = ParseInt(words[i], numbers[i]) && numbers[i] >= 0;
            }
            pixel.x = static_cast<int>(numbers[0]);
            pixel.y = static_cast<int>(numbers[1]);
            for (int c = 0; c < 3; ++c)
            {
                pixel.rgb[c] = static_cast<int>(numbers[2 + c]);
            }
            pixel.tolerance = static_cast<int>(numbers[5]);
            pixel.text = value;
            test.pixels.push_back(pixel);
        }
        else if (key == "serve")
        {
            good = words.size() == 1;
            test.servedFolder = good ? words[0] : "";
        }
        else if (key == "input")
        {
            InputEvent event;
            good = ParseInput(words, event);
            test.inputs.push_back(event);
        }
        else
        {
            good = false;
        }
        if (!good)
        {
            error = path + ":" + std::to_string(number) + ": cannot use \"" + line + "\"";
            return false;
        }
    }
    return true;
}

std::string ReadWholeFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The engine's log folds a message's inner line breaks into carriage returns
// when its output is no terminal; those break lines here too.
std::vector<std::string> SplitLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::string line;
    for (char c : text)
    {
        if (c == '\n' || c == '\r')
        {
            lines.push_back(line);
            line.clear();
        }
        else
        {
            line += c;
        }
    }
    if (!line.empty())
    {
        lines.push_back(line);
    }
    return lines;
}

struct RunResult {
    int status = -1;
    std::string how;  // how it ended, when not by exiting
    std::string out;
    std::string err;
};

// A child process started by StartChild.
struct Child {
    pid_t pid = -1;
    std::string folder;
    RunResult failed;  // when it could not start
};

// Pointers to the strings' characters, ending with a null one.
std::vector<char*> Argv(std::vector<std::string>& arguments)
{
    std::vector<char*> argv;
    for (std::string& argument : arguments)
    {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    return argv;
}

// What a child process runs: a program with its arguments (the program's
// path first) and, when given, its whole environment (else this process's).
// Everything is made before the fork: this process has threads (a loopback
// server's, the tests' own), and one of them may hold a lock at the fork (the
// allocator's, say) that the child would then wait on for ever. The child
// makes only calls that are safe after a fork, up to exec.
struct ChildProgram {
    std::vector<std::string> arguments;
    std::vector<std::string> environment;
    bool outputDropped = false;  // standard output to /dev/null
    long fileSizeLimit = 0;      // writes past it fail ("File too large")
};

// Starts the program in a child process with standard output and error going
// to files of the folder.
Child StartChild(const std::string& folder, ChildProgram program)
{
    const std::string outPath = program.outputDropped ? "/dev/null" : folder + "/stdout";
    const std::string errPath = folder + "/stderr";
    std::vector<char*> argv = Argv(program.arguments);
    std::vector<char*> envp = Argv(program.environment);
    char** const env = program.environment.empty() ? environ : envp.data();
    const rlimit fileSize{static_cast<rlim_t>(program.fileSizeLimit), static_cast<rlim_t>(program.fileSizeLimit)};
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    std::fflush(stdout);
    std::fflush(stderr);
    Child child;
    child.folder = folder;
    child.pid = fork();
    if (child.pid < 0)
    {
        child.failed.how = std::string("fork failed: ") + std::strerror(errno);
        return child;
    }
    if (child.pid == 0)
    {
        const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0)
        {
            _exit(126);
        }
        close(out);
        close(err);
        if (program.fileSizeLimit > 0)
        {
            // Ignored, the signal of a write past the limit lets it fail
            // instead; both settings outlive exec.
            sigaction(SIGXFSZ, &ignore, nullptr);
            setrlimit(RLIMIT_FSIZE, &fileSize);
        }
        // The alarm outlives exec: a game that hangs is killed by it.
        alarm(kTimeoutSeconds);
        execve(argv[0], argv.data(), env);
        static const char kFailed[] = "exec of the child's program failed\n";
        (void)!write(2, kFailed, sizeof(kFailed) - 1);
        _exit(127);
    }
    return child;
}

RunResult WaitChild(const Child& child)
{
    if (child.pid < 0)
    {
        return child.failed;
    }
    RunResult result;
    int status = 0;
    while (waitpid(child.pid, &status, 0) < 0 && errno == EINTR)
    {
    }
    if (WIFEXITED(status))
    {
        result.status = WEXITSTATUS(status);
    }
    else if (WIFSIGNALED(status))
    {
        result.how = WTERMSIG(status) == SIGALRM
                         ? "timed out after " + std::to_string(kTimeoutSeconds) + " s"
                         : std::string("killed by signal ") + strsignal(WTERMSIG(status));
    }
    result.out = ReadWholeFile(child.folder + "/stdout");
    result.err = ReadWholeFile(child.folder + "/stderr");
    return result;
}

// The run's arguments as kestro takes them after "run".
std::vector<std::string> RunArguments(const std::string& game, const GameTest& test, const std::string& screenshot)
{
    std::vector<std::string> arguments{game, "--headless", "--screenshot", screenshot};
    arguments.insert(arguments.end(), test.runArguments.begin(), test.runArguments.end());
    return arguments;
}

Child StartTool(const std::string& folder, std::vector<std::string> arguments, long fileSizeLimit = 0)
{
    arguments.insert(arguments.begin(), {KESTRO_TOOL, "run"});
    ChildProgram program;
    program.arguments = std::move(arguments);
    program.fileSizeLimit = fileSizeLimit;
    return StartChild(folder, std::move(program));
}

RunResult RunTool(const std::string& folder, const std::vector<std::string>& arguments, long fileSizeLimit = 0)
{
    return WaitChild(StartTool(folder, arguments, fileSizeLimit));
}

void InjectSensor(Vun::HeadlessHost& host, const InputEvent& event)
{
    const std::vector<double>& n = event.numbers;
    if (event.sensor == "text")
    {
        host.InjectText(event.text);
        return;
    }
    if (event.sensor == "webLink" || event.sensor == "webForm")
    {
        Vun::HostViewController* controller = host.GetRootViewController();
        Vun::HostGLView* view = controller ? controller->GetView() : nullptr;
        for (Vun::HostNativeView* subview : view ? view->GetSubviews() : std::vector<Vun::HostNativeView*>())
        {
            if (auto* web = dynamic_cast<Vun::HostWebView*>(subview))
            {
                std::string url = event.text;
                const char* server = std::getenv("KESTRO_TEST_SERVER");
                if (server && url.compare(0, 6, "SERVER") == 0)
                {
                    url = server + url.substr(6);
                }
                web->Navigate(Vun::HostWebView::Resolve(url, web->GetURL()),
                              event.sensor == "webLink" ? Vun::kHostNavigationLink : Vun::kHostNavigationForm);
                break;
            }
        }
        return;
    }
    if (event.sensor == "accelerometer")
    {
        host.InjectAcceleration(n[0], n[1], n[2]);
    }
    else if (event.sensor == "gyroscope")
    {
        host.InjectRotationRate(n[0], n[1], n[2]);
    }
    else if (event.sensor == "location")
    {
        Vun::HostLocation location;
        double* fields[] = {&location.fLatitude,          &location.fLongitude, &location.fAltitude,
                            &location.fHorizontalAccuracy, &location.fSpeed,     &location.fCourse};
        for (size_t i = 0; i < n.size(); ++i)
        {
            *fields[i] = n[i];
        }
        host.InjectLocation(location);
    }
    else if (event.sensor == "heading")
    {
        host.InjectHeading(n[0], n[1]);
    }
    else if (event.sensor == "locationError")
    {
        host.InjectLocationError(static_cast<int>(n[0]), event.text);
    }
    else if (event.sensor == "orientation")
    {
        host.InjectDeviceOrientation(event.keyCode);
    }
    else if (event.sensor == "locationServices")
    {
        host.InjectLocationServicesEnabled(event.keyCode != 0);
    }
    else if (event.sensor == "audio")
    {
        if (event.words[0] == "interruption")
        {
            host.InjectAudioInterruption(event.words[1] == "began");
        }
        else
        {
            host.InjectAudioOutputDevice(event.words[1] == "added");
        }
    }
    else if (event.sensor == "controller")
    {
        const std::vector<std::string>& w = event.words;
        if (w[1] == "disconnect")
        {
            host.DisconnectController(w[0]);
            return;
        }
        Vun::ScriptedGameController& controller = host.ConnectController(w[0]);
        if (w[1] == "pause")
        {
            controller.Pause();
        }
        else if (w[1] == "press" || w[1] == "release")
        {
            controller.Press(static_cast<Vun::HostGameController::Button>(IndexOf(kControllerButtons, w[2])),
                             w[1] == "press");
        }
        else if (w[1] == "axis")
        {
            controller.Move(static_cast<Vun::HostGameController::Axis>(IndexOf(kControllerAxes, w[2])),
                            static_cast<float>(event.numbers[0]));
        }
    }
}

// Where the injected finger went down, and whether it has since travelled
// too far to be a tap (as the windowed host decides it).
struct InjectedTouch
{
    float x = 0.0f;
    float y = 0.0f;
    bool dragged = false;
};

constexpr float kTapSlop = 10.0f;

void Inject(Vun::HeadlessHost& host, const InputEvent& event, std::map<long, InjectedTouch>& fingers)
{
    if (!event.sensor.empty())
    {
        InjectSensor(host, event);
        return;
    }
    if (event.isWheel)
    {
        host.InjectMouseScroll(event.x, event.y, static_cast<float>(event.numbers[0]),
                               static_cast<float>(event.numbers[1]));
        return;
    }
    if (event.isTouch)
    {
        Vun::HostTouch touch;
        touch.fId = static_cast<std::uintptr_t>(event.finger);
        touch.fX = event.x;
        InjectedTouch& finger = fingers[event.finger];
        touch.fY = event.y;
        if (event.phase == Vun::kHostTouchBegan)
        {
            finger = InjectedTouch{event.x, event.y, false};
        }
        const float dx = event.x - finger.x;
        const float dy = event.y - finger.y;
        finger.dragged = finger.dragged || dx * dx + dy * dy > kTapSlop * kTapSlop;
        touch.fTapCount = finger.dragged ? 0 : 1;
        host.InjectTouches(event.phase, {touch});
        return;
    }
    Vun::HostKeyPress press;
    press.fKeyCode = event.keyCode;
    if (event.down)
    {
        host.InjectKeyDown(press);
    }
    else
    {
        host.InjectKeyUp(press);
    }
}

// A game with input runs in a fresh process: this test binary started again
// for this one test, told by the environment which game to run and where its
// output goes. A child forked straight from the test process could inherit
// locks that other tests' threads (fonts, drivers) held at the fork and hang.
constexpr const char* kChildArguments = "KESTRO_GAME_CHILD_ARGUMENTS";
constexpr const char* kChildOut = "KESTRO_GAME_CHILD_OUT";
constexpr const char* kChildErr = "KESTRO_GAME_CHILD_ERR";

RunResult RunInProcess(const std::string& folder, const std::vector<std::string>& arguments)
{
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string joined;
    for (const std::string& argument : arguments)
    {
        joined += argument + "\n";
    }
    ChildProgram program;
    program.arguments = {"/proc/self/exe",
                         std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name()};
    const std::vector<std::pair<std::string, std::string>> told = {
        {kChildArguments, joined}, {kChildOut, folder + "/stdout"}, {kChildErr, folder + "/stderr"}};
    for (char** e = environ; *e; ++e)
    {
        const std::string entry = *e;
        const bool replaced = std::any_of(told.begin(), told.end(), [&entry](const auto& variable) {
            return entry.rfind(variable.first + "=", 0) == 0;
        });
        if (!replaced)
        {
            program.environment.push_back(entry);
        }
    }
    for (const auto& [name, value] : told)
    {
        program.environment.push_back(name + "=" + value);
    }
    // What the test framework itself prints is not the game's output.
    program.outputDropped = true;
    return WaitChild(StartChild(folder, std::move(program)));
}

// In the child started by RunInProcess: runs the game with its input and
// ends the process with the game's status.
[[noreturn]] void RunGameInThisProcess(const std::vector<InputEvent>& inputs)
{
    const int out = open(std::getenv(kChildOut), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open(std::getenv(kChildErr), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0)
    {
        _exit(126);
    }
    close(out);
    close(err);
    std::vector<std::string> arguments;
    std::istringstream lines(std::getenv(kChildArguments));
    for (std::string argument; std::getline(lines, argument);)
    {
        arguments.push_back(argument);
    }
    // The log names the process on each line, as it names the tool.
    program_invocation_short_name = const_cast<char*>("kestro");
    std::vector<char*> argv = Argv(arguments);
    std::map<long, InjectedTouch> fingers;
    // Scripted positions stand in for the machine's position sensor.
    const bool scriptedPosition = std::any_of(inputs.begin(), inputs.end(), [](const InputEvent& event) {
        return !event.isTouch &&
               (event.sensor == "location" || event.sensor == "heading" || event.sensor == "locationError");
    });
    const int status = Vun_RunGame(
        static_cast<int>(arguments.size()), argv.data(),
        [&inputs, &fingers](Vun::HeadlessHost& host) {
            const uint64_t frame = host.GetCycleCount() + 1;
            for (const InputEvent& event : inputs)
            {
                if (static_cast<uint64_t>(event.frame) == frame)
                {
                    Inject(host, event, fingers);
                }
            }
        },
        scriptedPosition);
    std::fflush(stdout);
    std::fflush(stderr);
    std::exit(status);
}

// The folders of games, by name.
std::vector<std::string> GameNames()
{
    std::vector<std::string> names;
    if (DIR* dir = opendir(KESTRO_GAMES))
    {
        while (const dirent* entry = readdir(dir))
        {
            const std::string name = entry->d_name;
            struct stat info;
            if (name[0] != '.' && 0 == stat((std::string(KESTRO_GAMES) + "/" + name + "/game.test").c_str(), &info))
            {
                names.push_back(name);
            }
        }
        closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

class Game : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override
    {
        if (!std::getenv(kChildArguments))
        {
            fScratch = Vun_MakeTempDirectory("/tmp/kestro-game-test-XXXXXX");
        }
    }
    void TearDown() override { Vun_DeleteDirectory(fScratch.c_str()); }

    std::string fScratch;
};

std::string Describe(const GameTest& test, const RunResult& result)
{
    std::string text = "exit status " + (result.how.empty() ? std::to_string(result.status) : result.how) +
                       " (expected " + std::to_string(test.exitStatus) + ")\n--- stdout ---\n" + result.out +
                       "--- stderr ---\n" + result.err + "--- expected lines, in order ---\n";
    for (const std::string& line : test.lines)
    {
        text += line + "\n";
    }
    return text;
}

// Expected lines in order, each a whole line of standard output.
void ExpectLinesInOrder(const std::vector<std::string>& out, const std::vector<std::string>& expected,
                        const std::string& described)
{
    auto next = out.begin();
    for (const std::string& line : expected)
    {
        auto found = std::find(next, out.end(), line);
        if (found == out.end())
        {
            ADD_FAILURE() << "no line \"" << line << "\" in order\n" << described;
            break;
        }
        next = found + 1;
    }
}

// No line of the output or the errors holds any of the texts.
void ExpectAbsent(std::vector<std::string> all, const std::vector<std::string>& err,
                  const std::vector<std::string>& absent, const std::string& described)
{
    all.insert(all.end(), err.begin(), err.end());
    for (const std::string& text : absent)
    {
        for (const std::string& line : all)
        {
            EXPECT_EQ(std::string::npos, line.find(text)) << "\"" << text << "\" in \"" << line << "\"\n" << described;
        }
    }
}

// The marks of a library's own lines (GLib's warnings, the GL driver's,
// the sound libraries', fontconfig's, Xlib's): a run prints the engine's and
// the game's lines only.
bool IsLibraryLine(const std::string& line)
{
    static const char* const kAnywhere[] = {"WARNING **", "CRITICAL **", "** Message:", "accessibility bus"};
    static const char* const kAtStart[] = {"libEGL ", "MESA", "ALSA lib ", "[ALSOFT]", "AL lib:", "Fontconfig ",
                                           "Xlib:", "X Error of failed request", "(process:", "GStreamer-",
                                           "GLib-", "GLib:"};
    for (const char* text : kAnywhere)
    {
        if (line.find(text) != std::string::npos)
        {
            return true;
        }
    }
    for (const char* text : kAtStart)
    {
        if (line.rfind(text, 0) == 0)
        {
            return true;
        }
    }
    return false;
}

void ExpectNoLibraryLines(const std::vector<std::string>& out, const std::vector<std::string>& err,
                          const std::string& described)
{
    for (const std::vector<std::string>* lines : {&out, &err})
    {
        for (const std::string& line : *lines)
        {
            EXPECT_FALSE(IsLibraryLine(line)) << "a library's line: \"" << line << "\"\n" << described;
        }
    }
}

void ReplaceScratch(std::string& text, const std::string& scratch)
{
    for (size_t at; (at = text.find("{scratch}")) != std::string::npos;)
    {
        text.replace(at, 9, scratch);
    }
}

TEST_P(Game, RunsAsItsTestSays)
{
    const std::string game = std::string(KESTRO_GAMES) + "/" + GetParam();
    GameTest test;
    std::string error;
    ASSERT_TRUE(ParseGameTest(game + "/game.test", test, error)) << error;
    if (std::getenv(kChildArguments))
    {
        RunGameInThisProcess(test.inputs);
    }
    ASSERT_FALSE(fScratch.empty());

    // The game's folder server, for as long as the game runs.
    httplib::Server folderServer;
    std::thread serving;
    std::atomic<bool> closing{false};
    if (!test.servedFolder.empty())
    {
        ASSERT_TRUE(folderServer.set_mount_point("/", game + "/" + test.servedFolder));
        folderServer.Get("/redirect", [](const httplib::Request&, httplib::Response& response) {
            response.set_redirect("/page.html");
        });
        // A page that never ends: a space every 50 ms until the browser
        // lets it go or the server stops.
        folderServer.Get("/never", [&closing](const httplib::Request&, httplib::Response& response) {
            response.set_chunked_content_provider("text/html", [&closing](size_t, httplib::DataSink& sink) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                return !closing && sink.write(" ", 1);
            });
        });
        const int port = folderServer.bind_to_any_port("127.0.0.1");
        ASSERT_GT(port, 0);
        serving = std::thread([&folderServer] { folderServer.listen_after_bind(); });
        setenv("KESTRO_TEST_SERVER", ("http://127.0.0.1:" + std::to_string(port)).c_str(), 1);
    }
    struct StopServer {
        httplib::Server& server;
        std::thread& serving;
        std::atomic<bool>& closing;
        ~StopServer()
        {
            if (serving.joinable())
            {
                closing = true;
                server.stop();
                serving.join();
                unsetenv("KESTRO_TEST_SERVER");
            }
        }
    } stopServer{folderServer, serving, closing};

    // The videos the game plays, written now.
    for (const GameTest::Video& video : test.videos)
    {
        const std::string path = fScratch + "/" + video.file;
        for (size_t slash = path.find('/', fScratch.size() + 1); slash != std::string::npos;
             slash = path.find('/', slash + 1))
        {
            mkdir(path.substr(0, slash).c_str(), 0755);
        }
        ASSERT_TRUE(VideoFiles::WriteColours(path, video.colours, video.fps, 32, 24, video.tone)) << video.file;
    }

    // The pipes that stand where the game's files would be.
    for (const std::string& fifo : test.fifos)
    {
        const std::string path = fScratch + "/" + fifo;
        for (size_t slash = path.find('/', fScratch.size() + 1); slash != std::string::npos;
             slash = path.find('/', slash + 1))
        {
            mkdir(path.substr(0, slash).c_str(), 0755);
        }
        ASSERT_EQ(0, mkfifo(path.c_str(), 0600)) << fifo;
    }

    // A game on a base: the base's files, then the game's own over them.
    std::string runFolder = game;
    if (!test.baseGame.empty())
    {
        runFolder = fScratch + "/game";
        const auto options = std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing;
        std::error_code copied;
        std::filesystem::copy(std::string(KESTRO_GAMES) + "/" + test.baseGame, runFolder, options, copied);
        ASSERT_FALSE(copied) << "base " << test.baseGame << ": " << copied.message();
        std::filesystem::copy(game, runFolder, options, copied);
        ASSERT_FALSE(copied) << game << ": " << copied.message();
    }

    const std::string screenshot = fScratch + "/screenshot.png";
    std::vector<std::string> arguments = RunArguments(runFolder, test, screenshot);
    for (std::string& argument : arguments)
    {
        ReplaceScratch(argument, fScratch);
    }
    // The environment of this test's processes, until it ends.
    struct Environment {
        std::vector<std::string> names;
        ~Environment()
        {
            for (const std::string& name : names)
            {
                unsetenv(name.c_str());
            }
        }
    } environment;
    for (auto [name, value] : test.environment)
    {
        ReplaceScratch(value, fScratch);
        setenv(name.c_str(), value.c_str(), 1);
        environment.names.push_back(name);
    }
    // The peer runs beside the game, from its own folder of the scratch one.
    Child peer;
    if (!test.peerArguments.empty())
    {
        const std::string peerFolder = fScratch + "/peer";
        ASSERT_EQ(0, mkdir(peerFolder.c_str(), 0755));
        std::vector<std::string> peerArguments{std::string(KESTRO_GAMES) + "/" + test.peerArguments[0], "--headless",
                                               "--screenshot", peerFolder + "/screenshot.png"};
        peerArguments.insert(peerArguments.end(), test.peerArguments.begin() + 1, test.peerArguments.end());
        for (std::string& argument : peerArguments)
        {
            ReplaceScratch(argument, fScratch);
        }
        peer = StartTool(peerFolder, peerArguments);
    }
    std::unique_ptr<KestroTest::LoopbackHttpServer> server;
    if (test.server)
    {
        server = std::make_unique<KestroTest::LoopbackHttpServer>(fScratch);
        for (std::string& argument : arguments)
        {
            for (size_t at; (at = argument.find("{server}")) != std::string::npos;)
            {
                argument.replace(at, 8, server->Url());
            }
        }
    }
    const RunResult result =
        test.inputs.empty() ? RunTool(fScratch, arguments, test.fileSizeLimit) : RunInProcess(fScratch, arguments);
    const std::string described = Describe(test, result);

    EXPECT_TRUE(result.how.empty()) << described;
    EXPECT_EQ(test.exitStatus, result.status) << described;

    const std::vector<std::string> out = SplitLines(result.out);
    ExpectLinesInOrder(out, test.lines, described);
    if (peer.pid >= 0 || !peer.failed.how.empty())
    {
        const RunResult peerResult = WaitChild(peer);
        GameTest peerTest;
        peerTest.exitStatus = test.peerExitStatus;
        peerTest.lines = test.peerLines;
        const std::string peerDescribed = "the peer: " + Describe(peerTest, peerResult);
        EXPECT_TRUE(peerResult.how.empty()) << peerDescribed;
        EXPECT_EQ(test.peerExitStatus, peerResult.status) << peerDescribed;
        const std::vector<std::string> peerOut = SplitLines(peerResult.out);
        ExpectLinesInOrder(peerOut, test.peerLines, peerDescribed);
        ExpectAbsent(peerOut, SplitLines(peerResult.err), test.absent, peerDescribed);
        ExpectNoLibraryLines(peerOut, SplitLines(peerResult.err), peerDescribed);
    }
    ExpectAbsent(out, SplitLines(result.err), test.absent, described);
    ExpectNoLibraryLines(out, SplitLines(result.err), described);


    if (test.pixels.empty())
    {
        return;
    }
    const std::string bytes = ReadWholeFile(screenshot);
    Vun::LinuxDecodedImage image;
    ASSERT_TRUE(Vun_LinuxDecodeImage(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), image))
        << "no screenshot " << screenshot << ": " << image.error << "\n" << described;
    for (const PixelCheck& pixel : test.pixels)
    {
        if (pixel.x >= static_cast<int>(image.width) || pixel.y >= static_cast<int>(image.height))
        {
            ADD_FAILURE() << "pixel " << pixel.text << " is outside the " << image.width << "x" << image.height
                          << " screenshot";
            continue;
        }
        const uint8_t* p = image.pixels + (static_cast<size_t>(pixel.y) * image.width + pixel.x) * 4;
        bool near = true;
        for (int c = 0; c < 3; ++c)
        {
            near = near && std::abs(p[c] - pixel.rgb[c]) <= pixel.tolerance;
        }
        EXPECT_TRUE(near) << "pixel: " << pixel.text << " is " << int(p[0]) << " " << int(p[1]) << " " << int(p[2]);
    }
}

// Test names are the folder names, with what a test name cannot hold as "_".
std::string GameTestName(const ::testing::TestParamInfo<std::string>& info)
{
    std::string name = info.param;
    for (char& c : name)
    {
        if (!std::isalnum(static_cast<unsigned char>(c)))
        {
            c = '_';
        }
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(Games, Game, ::testing::ValuesIn(GameNames()), GameTestName);

} // namespace

} // namespace GamesTests

#endif
