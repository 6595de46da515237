// editor_idle_bench: what the open editor costs while nobody touches it, measured the way
// a host runs it. A top-level X11 window plays the host's parent, a run loop (poll on the
// registered descriptors and timers, as hosts' IRunLoop implementations do) drives the
// editor's 20 ms timer, and the view is attached to it with the host's calls. After a
// second to settle, the loop runs for N seconds; the processor time used meanwhile by
// this process (the editor: timer ticks, painting, copying to the window) and by the X
// server is printed as a share of one core. Animations are on; no audio plays.
//
//   xvfb-run -a -s "-screen 0 1600x1000x24 -noreset" editor_idle_bench [SECONDS [WIDTHxHEIGHT...]]
// (5 seconds unless given, at 648 x 424 and at 1296 x 848 unless sizes are given)
//
// The X server is found by its display number among this machine's processes; where it
// cannot be read (another machine, other rights) its share is left out.
#include <dirent.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "controller/controller.h"
#include "editor/editor.h"
#include "editor_x11/host.h"
#include "idle_sizes.h"
#include "module/objects.h"

using namespace mirravox;
using namespace mirravox::test;

namespace {

double selfSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The process serving DISPLAY on this machine, 0 when none is found.
int serverPid() {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) return 0;
  std::string wanted = display;
  if (const auto dot = wanted.find('.', wanted.find(':')); dot != std::string::npos) wanted.resize(dot);
  if (wanted.rfind(':', 0) != 0) return 0;  // a remote display
  DIR* proc = opendir("/proc");
  if (!proc) return 0;
  int found = 0;
  while (dirent* entry = readdir(proc)) {
    const int pid = std::atoi(entry->d_name);
    if (pid <= 0) continue;
    std::ifstream cmdline("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
    std::istringstream args(all);
    std::string program, arg;
    std::getline(args, program, '\0');
    if (program.find("Xvfb") == std::string::npos && program.find("Xorg") == std::string::npos &&
        program.find("/X") == std::string::npos)
      continue;
    while (std::getline(args, arg, '\0')) {
      if (arg == wanted) found = pid;
    }
    if (found) break;
  }
  closedir(proc);
  return found;
}

// User and system seconds of another process; negative when they cannot be read.
double processSeconds(int pid) {
  if (pid <= 0) return -1;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const auto close = text.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) utime = std::strtoull(field.c_str(), nullptr, 10);
    if (i == 15) stime = std::strtoull(field.c_str(), nullptr, 10);
  }
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

bool measure(int width, int height, int seconds, int server) {
  X11Host host(width + 40, height + 40);
  if (!host.ok()) {
    std::fprintf(stderr, "no X server (run under xvfb-run)\n");
    return false;
  }
  auto* controller = static_cast<Controller*>(static_cast<Steinberg::Vst::IEditController*>(newController()));
  if (!controller) return false;
  auto* frame = new RunLoopFrame;
  Steinberg::IPlugView* view = controller->createView("editor");
  bool ok = view != nullptr;
  if (ok) {
    Steinberg::ViewRect size{0, 0, width, height};
    view->setFrame(frame);
    ok = view->onSize(&size) == Steinberg::kResultOk &&
         view->attached(host.parentId(), "X11EmbedWindowID") == Steinberg::kResultOk;
  }
  if (ok) {
    frame->run(1000);  // mapped, first frame painted, settled
    const double self0 = selfSeconds(), server0 = processSeconds(server);
    const std::uint64_t start = millisNow();
    const int ticks0 = frame->timerCalls;
    frame->run(seconds * 1000);
    const double wall = static_cast<double>(millisNow() - start) / 1000.0;
    const double self = selfSeconds() - self0, serverUsed = processSeconds(server) - server0;
    std::printf("idle/%dx%d: editor %.1f%% of a core, X server ", width, height, 100.0 * self / wall);
    if (server0 >= 0 && serverUsed >= 0)
      std::printf("%.1f%%", 100.0 * serverUsed / wall);
    else
      std::printf("not measured");
    std::printf(" (%d timer ticks in %.1f s)\n", frame->timerCalls - ticks0, wall);
    view->removed();
  } else {
    std::fprintf(stderr, "the editor did not open at %d x %d\n", width, height);
  }
  if (view) {
    view->setFrame(nullptr);
    view->release();
  }
  frame->release();
  controller->release();
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = bench::idleSeconds(argc, argv);
  const int server = serverPid();
  return bench::measureSizes(argc, argv,
                             [&](int width, int height) { return measure(width, height, seconds, server); });
}
