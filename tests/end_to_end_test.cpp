// Starts the real program on the X display, drives it with xdotool, reads the clipboard with
// xclip and closes the window the way a window manager does.
#include "core/character_sets.h"
#include "core/text_generation.h"

#include <QString>
#include <QStringList>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// Last: Xlib defines macros such as None that clash with other headers.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using namespace std::chrono_literals;

std::string output_of(const std::string& command) {
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        std::array<char, 4096> buffer;
        for (std::size_t n; (n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0;) {
            output.append(buffer.data(), n);
        }
        pclose(pipe);
    }
    return output;
}

std::string help_text_utf8() {
    const std::u32string& help = core::help_text();
    return QString::fromUcs4(help.data(), static_cast<qsizetype>(help.size())).toStdString();
}

void run(const std::string& command) {
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

std::string clipboard() {
    return output_of("xclip -o -selection clipboard 2>/dev/null");
}

// Polls until `done` holds; the program handles keys asynchronously. The bound only tells a hang
// from a slow run: the sanitizer build on a busy machine once took over ten seconds to generate
// and copy 100,000,000 characters.
bool eventually(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + 120s;
    while (std::chrono::steady_clock::now() < deadline) {
        if (done()) {
            return true;
        }
        std::this_thread::sleep_for(50ms);
    }
    return done();
}

// The raw bytes of a window property (items of 8, 16 or 32 bits, the latter as longs), or "".
std::string window_property(unsigned long window, const char* name, long items) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        return {};
    }
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long left = 0;
    unsigned char* data = nullptr;
    std::string bytes;
    if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, items, False,
                           AnyPropertyType, &type, &format, &count, &left, &data) == Success &&
        data != nullptr) {
        const std::size_t item_size =
            format == 32 ? sizeof(long) : static_cast<std::size_t>(format / 8);
        bytes.assign(reinterpret_cast<const char*>(data), count * item_size);
    }
    if (data != nullptr) {
        XFree(data);
    }
    XCloseDisplay(display);
    return bytes;
}

// Whether the owner of the X selection `selection` refuses to convert it to UTF8_STRING, as a
// reader of its own sees the answer: no property, or none set on the reader's window (Qt's
// way), where an empty text would be a property of that type and no length. False also when
// it does not answer within two minutes. xclip cannot tell: it prints nothing either way.
bool selection_refused(const char* selection) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        return false;
    }
    const Window window =
        XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    XConvertSelection(display, XInternAtom(display, selection, False),
                      XInternAtom(display, "UTF8_STRING", False),
                      XInternAtom(display, "READ_BY_TEST", False), window, CurrentTime);
    XFlush(display);
    bool refused = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    for (XEvent event; std::chrono::steady_clock::now() < deadline;) {
        if (XPending(display) == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        XNextEvent(display, &event);
        if (event.type != SelectionNotify) {
            continue;
        }
        refused = event.xselection.property == None;
        if (!refused) {
            Atom type = None;
            int format = 0;
            unsigned long count = 0;
            unsigned long left = 0;
            unsigned char* data = nullptr;
            XGetWindowProperty(display, window, event.xselection.property, 0, 0, False,
                               AnyPropertyType, &type, &format, &count, &left, &data);
            if (data != nullptr) {
                XFree(data);
            }
            refused = type == None;
        }
        break;
    }
    XDestroyWindow(display, window);
    XCloseDisplay(display);
    return refused;
}

struct AnnouncedIcon {
    long width = 0, height = 0;
    std::vector<unsigned long> pixels;  // ARGB, a row after the other
};

// The pictures of its icon the window offers the desktop in _NET_WM_ICON.
std::vector<AnnouncedIcon> announced_icons(unsigned long window) {
    const std::string bytes = window_property(window, "_NET_WM_ICON", 1 << 20);
    std::vector<unsigned long> items(bytes.size() / sizeof(long));
    std::memcpy(items.data(), bytes.data(), items.size() * sizeof(long));
    std::vector<AnnouncedIcon> icons;
    for (std::size_t at = 0; at + 2 <= items.size();) {
        AnnouncedIcon icon{static_cast<long>(items[at]), static_cast<long>(items[at + 1]), {}};
        const std::size_t area = items[at] * items[at + 1];
        at += 2;
        if (area > items.size() - at) {
            break;
        }
        icon.pixels.assign(items.begin() + static_cast<long>(at),
                           items.begin() + static_cast<long>(at + area));
        at += area;
        icons.push_back(std::move(icon));
    }
    return icons;
}

void send_delete_window(unsigned long window) {
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);
    XCloseDisplay(display);
}

// Without a display the program cannot start; it says so in one line of its own, and ends with
// an error rather than an abort, whether no display is named or the one named is not there.
TEST(StartUp, SaysWhyItCannotStart) {
    const struct {
        const char* environment;
        const char* missing;
    } cases[] = {
        {"env -i", "не заданы ни DISPLAY, ни WAYLAND_DISPLAY"},
        {"env -i DISPLAY=:4242", "дисплей :4242 недоступен"},
        {"env -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM DISPLAY=:4242", "дисплей :4242 недоступен"},
    };
    for (const auto& [environment, missing] : cases) {
        const std::string shown =
            output_of(std::string(environment) + " '" PROGRAM_PATH "' 2>&1; echo \"status $?\"");
        const std::string said = "random-text-generator: нет графического сеанса (" +
                                 std::string(missing) +
                                 "): окну нужен X11 или Wayland; random-text работает и без него.\n"
                                 "status 1\n";
#ifdef NDEBUG
        EXPECT_EQ(shown, said) << environment;
#else  // a debug build passes Qt's own messages on too
        EXPECT_TRUE(shown.ends_with(said)) << environment << ":\n" << shown;
#endif
    }
}

// WM_NAME as Xlib decodes it for a program in a UTF-8 locale, or "" when it cannot.
std::string decoded_wm_name(unsigned long window) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        return {};
    }
    const std::string old_ctype = std::setlocale(LC_CTYPE, nullptr);
    std::setlocale(LC_CTYPE, "C.UTF-8");
    std::string name;
    XTextProperty property{};
    if (XGetWMName(display, window, &property) != 0) {
        char** list = nullptr;
        int count = 0;
        if (Xutf8TextPropertyToTextList(display, &property, &list, &count) == Success &&
            count > 0) {
            name = list[0];
        }
        if (list != nullptr) {
            XFreeStringList(list);
        }
        XFree(property.value);
    }
    std::setlocale(LC_CTYPE, old_ctype.c_str());
    XCloseDisplay(display);
    return name;
}

// The program started with nothing in its environment but the display and `locale` (a variable
// such as "LANG=C", or "" for none), as a fresh machine or a CI image starts it.
class BareProgram {
public:
    explicit BareProgram(const std::string& locale) {
        std::vector<std::string> variables = {"PATH=/usr/bin:/bin"};
        for (const char* name : {"DISPLAY", "XAUTHORITY"}) {
            if (const char* value = std::getenv(name)) {
                variables.push_back(std::string(name) + "=" + value);
            }
        }
        if (!locale.empty()) {
            variables.push_back(locale);
        }
        std::vector<char*> environment;
        for (auto& variable : variables) {
            environment.push_back(variable.data());
        }
        environment.push_back(nullptr);
        pid_ = fork();
        if (pid_ == 0) {
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, STDOUT_FILENO);
            dup2(null, STDERR_FILENO);
            const char* path = PROGRAM_PATH;
            execle(path, path, static_cast<char*>(nullptr), environment.data());
            _exit(127);
        }
    }
    BareProgram(const BareProgram&) = delete;
    BareProgram& operator=(const BareProgram&) = delete;
    ~BareProgram() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }

    // The program's window once it is shown, or "" when it does not appear.
    std::string window() const {
        return output_of("timeout 20 xdotool search --sync --onlyvisible --pid " +
                         std::to_string(pid_) + " | head -n 1");
    }

private:
    pid_t pid_ = -1;
};

// Tools that find windows by name read WM_NAME, which Xlib encodes from the program's locale.
TEST(StartUp, NamesItsWindowInEveryLocale) {
    if (std::getenv("DISPLAY") == nullptr) {
        GTEST_SKIP() << "needs an X server";
    }
    const std::string title = "Генератор случайного текста";
    for (const std::string locale : {"", "LANG=C", "LC_ALL=POSIX", "LANG=C.UTF-8"}) {
        SCOPED_TRACE(locale.empty() ? "no locale" : locale);
        const BareProgram program(locale);
        std::string window_id = program.window();
        ASSERT_FALSE(window_id.empty()) << "the window did not appear";
        window_id.pop_back();
        const unsigned long window = std::stoul(window_id);
        EXPECT_EQ(window_property(window, "_NET_WM_NAME", 64), title);
        EXPECT_EQ(decoded_wm_name(window), title);
        EXPECT_EQ(output_of("LC_ALL=C.UTF-8 xdotool search --name '^" + title + "$'"),
                  window_id + "\n");
    }
}

class EndToEnd : public testing::Test {
protected:
    std::string log_path =
        testing::TempDir() + "random-text-generator-" + std::to_string(getpid()) + ".log";
    pid_t program = -1;
    rlim_t address_space = RLIM_INFINITY;  // the program's limit, from its start

    void SetUp() override {
        ASSERT_NE(std::getenv("DISPLAY"), nullptr)
            << "needs an X server (scripts/test.sh starts one)";
        program = fork();
        ASSERT_GE(program, 0);
        if (program == 0) {
            const int log = open(log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(log, STDOUT_FILENO);
            dup2(log, STDERR_FILENO);
            const rlimit limit{address_space, address_space};
            setrlimit(RLIMIT_AS, &limit);
            // An installed copy can be tested the same way.
            const char* other = std::getenv("RANDOM_TEXT_GENERATOR_PROGRAM");
            const char* path = other != nullptr ? other : PROGRAM_PATH;
            execl(path, path, static_cast<char*>(nullptr));
            _exit(127);
        }
    }

    void TearDown() override {
        if (program > 0) {
            kill(program, SIGKILL);
            waitpid(program, nullptr, 0);
        }
        std::remove(log_path.c_str());
    }

    std::string read_log() const {
        std::ifstream log(log_path);
        std::stringstream printed;
        printed << log.rdbuf();
        return printed.str();
    }

    // The exit status, or -1 while the program still runs after a few seconds.
    int wait_for_exit() {
        int status = 0;
        const bool ended =
            eventually([&] { return waitpid(program, &status, WNOHANG) == program; });
        if (!ended) {
            return -1;
        }
        program = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
};

TEST_F(EndToEnd, CopiesHelpThenGeneratedTextAndClosesWithStatusZero) {
    // Found by process rather than by title, which xdotool cannot match outside a UTF-8 locale.
    const std::string window_id =
        output_of("timeout 20 xdotool search --sync --onlyvisible --pid " +
                  std::to_string(program) + " | head -n 1");
    ASSERT_FALSE(window_id.empty()) << "the window did not appear; the program printed:\n"
                                    << read_log();
    const unsigned long window = std::stoul(window_id);
    EXPECT_EQ(window_property(window, "_NET_WM_NAME", 64), "Генератор случайного текста");
    run("xdotool windowfocus --sync " + std::to_string(window));
    // A panel at twice the scale or more finds a picture as large as it shows, not a blur of 32 px;
    // the larger pictures follow the window's first paint.
    std::string sizes;
    eventually([&] { return announced_icons(window).size() == 4; });
    for (const auto& icon : announced_icons(window)) {
        sizes += std::to_string(icon.width) + "x" + std::to_string(icon.height) + " ";
        if (icon.width >= 64) {
            const auto pixel = [&](long x, long y) {
                return icon.pixels[static_cast<std::size_t>(y * icon.width + x)] & 0xffffffff;
            };
            EXPECT_EQ(pixel(0, 0) >> 24, 0u) << "a transparent corner";
            EXPECT_EQ(pixel(icon.width / 2, icon.height / 2), 0xffffffffu)
                << "an opaque white sheet";
        }
    }
    EXPECT_EQ(sizes, "32x32 64x64 128x128 256x256 ");

    const std::string help_utf8 = help_text_utf8();
    // Focus starts on the list; three Tabs reach Copy.
    run("xdotool key --delay 30 Tab Tab Tab space");
    EXPECT_TRUE(eventually([&] { return clipboard() == help_utf8; })) << clipboard();

    // Back to the count field, type, Generate, then Copy.
    run("xdotool key --delay 30 shift+Tab shift+Tab");
    run("xdotool type --delay 30 300");
    run("xdotool key --delay 30 Tab space Tab space");
    EXPECT_TRUE(eventually([] { return clipboard().size() == 300; })) << clipboard();
    for (const char c : clipboard()) {
        ASSERT_NE(core::characters_en_minus.find(static_cast<char32_t>(c)),
                  std::u32string_view::npos);
    }

    // Ten million characters: generated, typed into at the start of the area, copied whole.
    run("xdotool key --delay 30 shift+Tab shift+Tab ctrl+a");
    run("xdotool type --delay 30 10000000");
    run("xdotool key --delay 30 Tab space Tab Tab Tab");
    run("xdotool type --delay 30 xyz");
    // A selection made with the keys becomes the X primary selection, as in other editors.
    run("xdotool key --delay 30 shift+Home");
    EXPECT_TRUE(eventually([] { return output_of("xclip -o -selection primary") == "xyz"; }));
    run("xdotool key --delay 30 shift+Tab shift+Tab space");
    std::string big;
    EXPECT_TRUE(eventually([&] {
        big = clipboard();
        return big.size() == 10'000'003;
    })) << big.size();
    EXPECT_TRUE(big.starts_with("xyz")) << big.substr(0, 20);
    EXPECT_EQ(big.find_first_of(" \n"), std::string::npos);

    // Docks match the window to its launcher by the class the desktop entry names.
    const std::string wm_class = window_property(window, "WM_CLASS", 64);
    const std::string window_class = wm_class.substr(wm_class.find('\0') + 1);
    std::ifstream entry(DESKTOP_ENTRY);
    std::stringstream entry_text;
    entry_text << entry.rdbuf();
    EXPECT_NE(entry_text.str().find(
                  "\nStartupWMClass=" + window_class.substr(0, window_class.find('\0')) + "\n"),
              std::string::npos)
        << "window class " << window_class;

    send_delete_window(window);
    EXPECT_EQ(wait_for_exit(), 0);

#ifdef NDEBUG
    EXPECT_EQ(read_log(), "") << "the program printed to its console";
#endif
}

// The program's window, shown and focused; its list of sets has the focus.
std::string focus_window(pid_t program) {
    const std::string window = output_of("timeout 20 xdotool search --sync --onlyvisible --pid " +
                                         std::to_string(program) + " | head -n 1");
    if (!window.empty()) {
        output_of("xdotool windowfocus --sync " + window);
    }
    return window;
}

// Generates `count` characters of ru+ (five sets below the first shown) and presses Copy; the
// focus ends on the Copy button. Returns once the clipboard is the program's, without reading it.
void generate_and_copy(const std::string& count) {
    // Another owner first, so that the wait below sees this Copy and no earlier one.
    run("printf held | xclip -i -selection clipboard -t text/x-held");
    run("xdotool key --delay 30 Down Down Down Down Down Tab");
    run("xdotool type --delay 30 " + count);
    run("xdotool key --delay 30 Tab space Tab space");
    EXPECT_TRUE(eventually([] {
        return output_of("timeout 5 xclip -o -selection clipboard -t TARGETS 2>/dev/null")
                   .find("text/plain;charset=utf-8") != std::string::npos;
    }));
}

// Whether the file holds `count` characters of ru+ as UTF-8, read by Qt's decoder.
testing::AssertionResult holds_ru_plus(const std::string& path, std::size_t count) {
    std::ifstream file(path, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(file), {}};
    const QString text = QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
    if (static_cast<std::size_t>(text.size()) != count) {
        return testing::AssertionFailure()
               << path << ": " << bytes.size() << " bytes, " << text.size() << " UTF-16 units";
    }
    std::array<bool, 0x10000> in_set{};
    for (const char32_t c : core::characters_ru_plus) {
        in_set.at(c) = true;
    }
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (!in_set.at(text[i].unicode())) {
            return testing::AssertionFailure()
                   << path << ": U+" << std::hex << static_cast<unsigned>(text[i].unicode())
                   << " at " << std::dec << i;
        }
    }
    return testing::AssertionSuccess();
}

// Runs `readers` xclip readers of `selection` at once, each into its own file of `directory`;
// a reader still waiting after two minutes counts as hung and is stopped.
void read_at_once(const std::string& directory, int readers, const std::string& selection) {
    std::string command = "cd '" + directory + "' && for i in $(seq " + std::to_string(readers) +
                          "); do timeout 120 xclip -o -selection " + selection +
                          " > reader$i 2>/dev/null & done; wait";
    run(command);
}

std::string make_directory() {
    std::string pattern = testing::TempDir() + "readers-XXXXXX";
    return mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
}

constexpr std::size_t hundred_million = 100'000'000;

// Once seen: of four programs reading a copy of 100,000,000 characters at once, two got
// nothing and hung. Each must get every byte.
TEST_F(EndToEnd, FourProgramsReadTheSameLongCopyAtOnce) {
    ASSERT_FALSE(focus_window(program).empty()) << read_log();
    generate_and_copy(std::to_string(hundred_million));
    const std::string directory = make_directory();
    ASSERT_FALSE(directory.empty());
    read_at_once(directory, 4, "clipboard");
    EXPECT_TRUE(holds_ru_plus(directory + "/reader1", hundred_million));
    for (const char* other : {"reader2", "reader3", "reader4"}) {
        EXPECT_EQ(
            std::system(
                ("cmp -s '" + directory + "/reader1' '" + directory + "/" + other + "'").c_str()),
            0)
            << other << " got other bytes";
    }
    run("rm -r '" + directory + "'");
}

// A program that runs with a gigabyte of address space: 100,000,000 characters generated,
// selected whole with the keys, copied, and read back from both selections.
class InAGigabyte : public EndToEnd {
protected:
    InAGigabyte() { address_space = 1'000'000 * rlim_t{1024}; }
};

TEST_F(InAGigabyte, GeneratesSelectsCopiesAndIsRead) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit";
#endif
    ASSERT_FALSE(focus_window(program).empty()) << read_log();
    generate_and_copy(std::to_string(hundred_million));
    run("xdotool key --delay 30 Tab Tab ctrl+a");
    const std::string directory = make_directory();
    ASSERT_FALSE(directory.empty());
    read_at_once(directory, 1, "clipboard");
    EXPECT_TRUE(holds_ru_plus(directory + "/reader1", hundred_million));
    EXPECT_TRUE(eventually([&] {
        read_at_once(directory, 1, "primary");
        return holds_ru_plus(directory + "/reader1", hundred_million);
    }));
    run("rm -r '" + directory + "'");
    // Still at work: a short text generated and copied.
    run("xdotool key --delay 30 shift+Tab shift+Tab shift+Tab shift+Tab ctrl+a");
    run("xdotool type --delay 30 7");
    run("xdotool key --delay 30 Tab space Tab space");
    EXPECT_TRUE(eventually([] { return QString::fromStdString(clipboard()).size() == 7; }))
        << clipboard();
}

std::size_t virtual_size_kib(pid_t process) {
    std::ifstream status("/proc/" + std::to_string(process) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmSize:")) {
            return std::stoul(line.substr(7));
        }
    }
    return 0;
}

// With too little memory left to convert the copy for a reader, that read fails; the program
// goes on with its content, which a reader gets whole once there is memory again.
TEST_F(EndToEnd, ReadThatDoesNotFitFailsAndTheTextStays) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer reserves more address space than any limit set here";
#endif
    ASSERT_FALSE(focus_window(program).empty()) << read_log();
    generate_and_copy(std::to_string(hundred_million));
    // The UTF-8 of ru+ takes well over 100 MB; 40 MB more than the program holds now is short.
    const rlim_t tight = (virtual_size_kib(program) + 40'000) * rlim_t{1024};
    const rlimit limit{tight, RLIM_INFINITY};
    ASSERT_EQ(prlimit(program, RLIMIT_AS, &limit, nullptr), 0);
    const std::string directory = make_directory();
    ASSERT_FALSE(directory.empty());
    read_at_once(directory, 1, "clipboard");
    std::ifstream refused(directory + "/reader1", std::ios::binary | std::ios::ate);
    EXPECT_EQ(refused.tellg(), 0) << "the reader got part of the text";
    // Refused, not answered with an empty text.
    EXPECT_TRUE(selection_refused("CLIPBOARD"));

    const rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
    ASSERT_EQ(prlimit(program, RLIMIT_AS, &unlimited, nullptr), 0);
    read_at_once(directory, 1, "clipboard");
    EXPECT_TRUE(holds_ru_plus(directory + "/reader1", hundred_million));
    run("rm -r '" + directory + "'");
    EXPECT_EQ(waitpid(program, nullptr, WNOHANG), 0) << "the program ended";
}

// With too little memory left to read another program's long paste, the count field refuses it
// and the program goes on; once it ended with an uncaught std::bad_alloc.
TEST_F(EndToEnd, LongPasteThatDoesNotFitIsRefusedByTheCountField) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer reserves more address space than any limit set here";
#endif
    ASSERT_FALSE(focus_window(program).empty()) << read_log();
    // 30,000,000 characters take 60 MB as text: 40 MB more than the program holds is short.
    run("head -c 30000000 /dev/zero | tr '\\0' 7 | xclip -i -selection clipboard");
    ASSERT_EQ(output_of("timeout 60 xclip -o -selection clipboard | wc -c"), "30000000\n");
    const rlim_t tight = (virtual_size_kib(program) + 40'000) * rlim_t{1024};
    const rlimit limit{tight, RLIM_INFINITY};
    ASSERT_EQ(prlimit(program, RLIMIT_AS, &limit, nullptr), 0);
    run("xdotool key --delay 30 Tab ctrl+v");
    // Keys come in order: a count typed after the paste, generated and copied, shows it was
    // refused whole and the program went on.
    run("xdotool type --delay 30 5");
    run("xdotool key --delay 30 Tab space Tab space");
    EXPECT_TRUE(eventually([] { return clipboard().size() == 5; })) << clipboard().size();
    EXPECT_EQ(waitpid(program, nullptr, WNOHANG), 0) << "the program ended: " << read_log();
}

}  // namespace

namespace {

const std::string tests_dir = TESTS_DIR;

// Runs `script` beside the program on the accessibility bus; see accessibility_session.sh.
std::string in_accessibility_session(const std::string& script) {
    return output_of("'" + tests_dir + "/accessibility_session.sh' '" PROGRAM_PATH "' '" + script +
                     "'");
}

// What Orca reads of the list through AT-SPI: its key and what the key means, following the
// selection made with the keyboard.
TEST(ScreenReader, HearsWhatTheCurrentSetHolds) {
    if (std::getenv("DISPLAY") == nullptr) {
        GTEST_SKIP() << "needs an X server to send keys to";
    }
    const std::string heard = in_accessibility_session(
        "$driver describe && window=$(xdotool search --sync --pid $program | head -n 1) && "
        "xdotool windowfocus --sync $window key End && sleep 0.5 && $driver describe");
    EXPECT_EQ(heard,
              "en-: заглавные и строчные буквы латинского алфавита, цифры и спецсимволы без "
              "пробелов\n"
              "num: только цифры без пробелов\n");
}

// Changing the set with the arrow keys on the closed list, Orca speaks the new key and what it
// means, from the events it receives over the accessibility bus.
TEST(ScreenReader, SpeaksTheNewSetAsTheKeysChangeIt) {
    if (std::getenv("DISPLAY") == nullptr) {
        GTEST_SKIP() << "needs an X server to send keys to";
    }
    const std::string heard = in_accessibility_session(
        "window=$(xdotool search --sync --pid $program | head -n 1) && "
        "xdotool windowfocus --sync $window && $driver wait 0.5 hear Down hear End");
    EXPECT_EQ(heard,
              "en+\n"
              "заглавные и строчные буквы латинского алфавита, пробелы, цифры и основные "
              "спецсимволы\n"
              "num\n"
              "только цифры без пробелов\n");
}

// Choosing a set in the open list with Enter, Orca is back on the list box and speaks the set.
TEST(ScreenReader, SpeaksTheSetChosenInTheOpenList) {
    if (std::getenv("DISPLAY") == nullptr) {
        GTEST_SKIP() << "needs an X server to send keys to";
    }
    const std::string heard = in_accessibility_session(
        "window=$(xdotool search --sync --pid $program | head -n 1) && "
        "xdotool windowfocus --sync $window && $driver wait 0.5 && xdotool key alt+Down && "
        "$driver wait 0.5 hear End hear Return");
    EXPECT_EQ(heard,
              "num\n"
              "только цифры без пробелов\n"
              "num\n"
              "только цифры без пробелов\n");
}

QString utf16(std::u32string_view text) {
    return QString::fromUcs4(text.data(), static_cast<qsizetype>(text.size()));
}

// Nothing on screen says what a button did but the text area itself; Orca hears it as a
// notification, and a count the window cannot take as its error, while the focus stays put.
TEST(ScreenReader, HearsWhatTheButtonsDid) {
    if (std::getenv("DISPLAY") == nullptr) {
        GTEST_SKIP() << "needs an X server";
    }
    const std::string heard = in_accessibility_session(
        "$driver type 12 listen \"$driver press Сгенерировать\" "
        "listen \"$driver press \\\"Копировать в буфер\\\"\" "
        "type abc listen \"$driver press Сгенерировать\" "
        "listen \"$driver press Справка\" "
        "type 100000001 listen \"$driver press Сгенерировать\"");
    const QString help = utf16(core::help_text());
    const QString invalid = utf16(core::invalid_count_message);
    const QString too_large = utf16(core::too_large_count_message);
    EXPECT_EQ(heard, QStringLiteral("inserted into Текст: 12\n"
                                    "notification: Сгенерировано символов: 12.\n"
                                    "notification: Скопировано в буфер символов: 12.\n"
                                    "inserted into Текст: %1\n"
                                    "notification: %2\n"
                                    "inserted into Текст: %3\n"
                                    "notification: Показана справка.\n"
                                    "inserted into Текст: %4\n"
                                    "notification: %5\n")
                         .arg(invalid.size())
                         .arg(invalid)
                         .arg(help.size())
                         .arg(too_large.size())
                         .arg(too_large)
                         .toStdString());
}

// Orca reads the output area and edits it through the accessibility bus, and follows the caret.
TEST(ScreenReader, ReadsAndEditsTheOutputArea) {
    if (std::getenv("DISPLAY") == nullptr) {
        GTEST_SKIP() << "needs an X server";
    }
    const std::string heard = in_accessibility_session(
        "$driver count type 12 press Сгенерировать wait 0.3 count "
        "edit \"Привет \" wait 0.3 count caret read");
    const auto lines = QString::fromStdString(heard).split(u'\n');
    ASSERT_EQ(lines.size(), 6) << heard;  // the last after the final line feed
    EXPECT_EQ(lines[0], QStringLiteral("728"));
    EXPECT_EQ(lines[1], QStringLiteral("12"));
    EXPECT_EQ(lines[2], QStringLiteral("19"));
    EXPECT_EQ(lines[3], QStringLiteral("7"));
    EXPECT_TRUE(lines[4].startsWith(QStringLiteral("Привет "))) << heard;
    EXPECT_EQ(lines[4].size(), 19);
}

// A paste of three million digits from another program is refused whole: a screen reader hears
// the note and no text going into the field, and the field answers the next key.
TEST(ScreenReader, HearsWhyALongPasteIsRefused) {
    if (std::getenv("DISPLAY") == nullptr) {
        GTEST_SKIP() << "needs an X server";
    }
    const std::string heard = in_accessibility_session(
        "window=$(xdotool search --sync --pid $program | head -n 1) && "
        "xdotool windowfocus --sync $window key --delay 30 Tab 1 2 && "
        "{ head -c 3000000 /dev/zero | tr \"\\000\" 5 | "
        "xclip -quiet -selection clipboard >/dev/null 2>&1 & } && clip=$! && sleep 0.3 && "
        "$driver listen \"xdotool key ctrl+v\" field listen \"xdotool key 3\" field; kill $clip");
    EXPECT_EQ(heard,
              "notification: Не принято: в поле помещается не больше 1000 символов.\n"
              "12\n"
              "inserted into Количество символов: 1\n"
              "123\n");
}

// Once seen: a request for the whole text of 100,000,000 characters was answered in full, over
// the bus's message limit, and the program was gone from the accessibility bus for the rest of
// the run. Replies come in bounded pieces from any offset, and the program goes on answering.
TEST(ScreenReader, ReadsALongTextInPiecesAndStaysOnTheBus) {
    if (std::getenv("DISPLAY") == nullptr) {
        GTEST_SKIP() << "needs an X server";
    }
    const std::string heard = in_accessibility_session(
        "$driver type 100000000 press Сгенерировать until 100000000 count length 0 "
        "length 99500000 press Справка until 728 count");
    EXPECT_EQ(heard, "100000000\n1048576\n500000\n728\n");
}

// The same run as on X, on a Wayland compositor: Copy read back with wl-paste, the buttons
// pressed through the accessibility bus. Weston takes a new selection only with a fresh input
// serial, which a real click brings, so the one Copy checked here is the first.
TEST(Wayland, CopiesTheHelpTextAndGenerates) {
    if (std::getenv("WAYLAND_DISPLAY") == nullptr) {
        GTEST_SKIP() << "runs under wayland_session.sh";
    }
    // GTK programs ask for text/plain;charset=utf-8.
    const std::string seen = in_accessibility_session(
        "$driver press \"Копировать в буфер\" wait 0.5 && wl-paste -n && echo \"|\" && "
        "wl-paste -n --type \"text/plain;charset=utf-8\" && echo \"|\" && "
        "wl-paste --list-types | sort && $driver type 300 press Сгенерировать wait 0.3 count");
    const std::string help_utf8 = help_text_utf8();
    const auto parts = QString::fromStdString(seen).split(QStringLiteral("|\n"));
    ASSERT_EQ(parts.size(), 3) << seen.substr(seen.size() > 200 ? seen.size() - 200 : 0);
    EXPECT_TRUE(parts[0].toStdString() == help_utf8) << "as text/plain";
    EXPECT_TRUE(parts[1].toStdString() == help_utf8) << "as text/plain;charset=utf-8";
    EXPECT_EQ(parts[2], QStringLiteral("text/plain\ntext/plain;charset=utf-8\n300\n"));
}

// Qt's Wayland plugin keeps every clipboard data it is given; Copy pressed again and again must
// not keep a copy of the text each time.
TEST(Wayland, CopiesPressedAgainDoNotAddUp) {
    if (std::getenv("WAYLAND_DISPLAY") == nullptr) {
        GTEST_SKIP() << "runs under wayland_session.sh";
    }
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer keeps freed memory resident for a while";
#endif
    const std::string resident = "grep VmRSS /proc/$program/status | tr -dc 0-9; echo";
    const std::string seen = in_accessibility_session(
        "$driver type 20000000 press Сгенерировать until 20000000 press \"Копировать в буфер\" "
        "wait 0.5 && " +
        resident +
        " && for i in 1 2 3 4 5; do $driver press \"Копировать в буфер\" wait 0.5; done && " +
        resident);
    std::istringstream sizes(seen);
    long before = 0;
    long after = 0;
    ASSERT_TRUE(sizes >> before >> after) << seen;
    // Each copy of 20,000,000 characters takes 20,000 kB.
    EXPECT_LT(after - before, 10'000) << before << " kB, then " << after << " kB";
}

// Weston's own keys maximize and full-screen the focused window. Its size stays, the compositor
// does not end the connection for it, and the program goes on working.
TEST(Wayland, KeepsItsSizeWhenTheCompositorMaximizes) {
    if (std::getenv("WAYLAND_DISPLAY") == nullptr) {
        GTEST_SKIP() << "runs under wayland_session.sh";
    }
    const char* compositor_display = std::getenv("COMPOSITOR_DISPLAY");
    if (compositor_display == nullptr || *compositor_display == '\0') {
        GTEST_SKIP() << "Weston's keys are sent through its window on an X server";
    }
    const std::string seen = in_accessibility_session(
        "compositor_key() { DISPLAY=$COMPOSITOR_DISPLAY xdotool search --class "
        "\"Weston Compositor\" windowfocus --sync key \"$1\"; } && $driver wait 0.5 size && "
        "compositor_key super+shift+m && $driver wait 1 size && "
        "compositor_key super+shift+f && $driver wait 1 size && "
        "$driver type 5 press Сгенерировать wait 0.3 count");
    EXPECT_EQ(seen, "762x510\n762x510\n762x510\n5\n");
}

}  // namespace
