// Installs the program into a staging folder, builds its Debian package and checks both, and
// runs the desktop's own validators over the desktop entry and the metainfo.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <stdlib.h>

namespace {

namespace fs = std::filesystem;

// The tests drive outside tools through run() and judge them by the status and text it returns.
// Installed and packaged files go into FreshFolder directories, where files_below lists them
// against expected_files, so the staged tree and the unpacked package are held to one list. The
// two manual page tests share the phrases in manual_pages. The build in BUILD_DIR must be finished
// first, as the install, the packaging and the validators start from its output. The tests share
// only constants, so they can run in any order.
const std::string app_id = APP_ID;
const fs::path build_dir = BUILD_DIR;

// The status is what pclose gives, a wait status and not a bare exit code: on Linux an exit with 1
// reads as 256. Zero means success, and -1 that the command could not be started or waited for.
struct Result {
    int status;
    std::string output;  // standard output and standard error together
};

// The command goes through the shell, so callers put paths in single quotes to keep spaces whole.
// The redirection is appended to the end and merges the error stream, which lets tests look for
// warnings in the output.
Result run(const std::string& command) {
    Result result{-1, {}};
    if (FILE* pipe = popen((command + " 2>&1").c_str(), "r")) {
        std::array<char, 4096> buffer;
        // Reads to the end before pclose, so a talkative command never blocks on a full pipe. The
        // buffer has no terminator, hence the append by length.
        for (std::size_t n; (n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0;) {
            result.output.append(buffer.data(), n);
        }
        result.status = pclose(pipe);
    }
    return result;
}

// A new, empty folder of its own, so that runs side by side never share one; removed after use.
class FreshFolder {
public:
    explicit FreshFolder(const std::string& name)
        : pattern_(testing::TempDir() + "random-text-generator-" + name + "-XXXXXX") {
        // mkdtemp writes the name it chose over the six X's in place, so from here on pattern_
        // holds the real path that path() returns and the destructor removes. If it fails, the
        // constructor throws and the destructor doesn't run.
        if (mkdtemp(pattern_.data()) == nullptr) {
            throw std::runtime_error("cannot make a folder from " + pattern_);
        }
    }
    // Not copyable, because two owners would each remove the same folder.
    FreshFolder(const FreshFolder&) = delete;
    FreshFolder& operator=(const FreshFolder&) = delete;
    ~FreshFolder() { fs::remove_all(pattern_); }

    // The path is a copy, but the folder behind it lasts only as long as this object, so tests
    // keep the object in a named local.
    fs::path path() const { return pattern_; }

private:
    std::string pattern_;
};

// A file that cannot be opened gives an empty string, which then fails the caller's search for its
// text.
std::string read(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Compared as a whole set, so an extra file fails just as a missing one does. It is built from
// app_id, which must stay defined above it.
const std::set<std::string> expected_files = {
    "usr/bin/random-text-generator",
    "usr/bin/random-text",
    "usr/share/man/man1/random-text.1.gz",
    "usr/share/man/man1/random-text-generator.1.gz",
    "usr/share/man/ru/man1/random-text.1.gz",
    "usr/share/man/ru/man1/random-text-generator.1.gz",
    "usr/share/doc/random-text-generator/copyright",
    "usr/share/doc/random-text-generator/changelog.gz",
    "usr/share/applications/" + app_id + ".desktop",
    "usr/share/metainfo/" + app_id + ".metainfo.xml",
    "usr/share/icons/hicolor/32x32/apps/" + app_id + ".png",
    "usr/share/icons/hicolor/scalable/apps/" + app_id + ".svg",
};

// Paths come back relative to the root with forward slashes, as in usr/bin/random-text, to match
// expected_files. Folders themselves are not listed.
std::set<std::string> files_below(const fs::path& root) {
    std::set<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.is_regular_file()) {
            files.insert(fs::relative(entry.path(), root).generic_string());
        }
    }
    return files;
}

// Installs the build under /usr in `stage`, as a package would.
Result install_into(const fs::path& stage) {
    // DESTDIR is put in front of the prefix, so files land in stage/usr while the install still
    // takes /usr as its prefix.
    return run("DESTDIR='" + stage.string() + "' cmake --install '" + build_dir.string() +
               "' --prefix /usr");
}

TEST(Packaging, DesktopEntryAndMetainfoValidateWithoutWarnings) {
    const auto entry = run("desktop-file-validate '" +
                           (build_dir / "desktop" / (app_id + ".desktop")).string() + "'");
    EXPECT_EQ(entry.status, 0) << entry.output;
    // A mere warning can leave the status at zero, so the output must be empty too.
    EXPECT_EQ(entry.output, "");

    // Pedantic: every remark fails but the one on the id's capitals, which the id shares with
    // the desktop entry's file name and the icons', named as D-Bus names are.
    const auto metainfo = run("appstreamcli validate --pedantic --no-net --no-color '" +
                              (build_dir / "desktop" / (app_id + ".metainfo.xml")).string() + "'");
    EXPECT_EQ(metainfo.status, 0) << metainfo.output;
    std::istringstream remarks(metainfo.output);
    for (std::string line; std::getline(remarks, line);) {
        // A remark starts with one letter, a colon and a space, as in "P: "; other lines, such as
        // a summary, are passed over. The whole remark is compared, the 3 in it included.
        if (line.size() > 2 && line[1] == ':' && line[2] == ' ') {
            EXPECT_EQ(line, "P: " + app_id + ":3: cid-contains-uppercase-letter")
                << metainfo.output;
        }
    }
    // The version here, in the package's file name and in its Version field must change together.
    EXPECT_NE(read(build_dir / "desktop" / (app_id + ".metainfo.xml"))
                  .find(R"(<release version="1.0.7.0")"),
              std::string::npos);
}

TEST(Packaging, InstallsTheProgramItsEntryMetainfoAndIcons) {
    const FreshFolder folder("stage");
    const fs::path stage = folder.path();
    const auto install = install_into(stage);
    ASSERT_EQ(install.status, 0) << install.output;
    EXPECT_EQ(files_below(stage), expected_files);

    const std::string entry = read(stage / "usr/share/applications" / (app_id + ".desktop"));
    // The line breaks on both sides make this match the whole line, so an added argument would
    // fail.
    EXPECT_NE(entry.find("\nExec=random-text-generator\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find("\nIcon=" + app_id + "\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find("\nName[ru]=Генератор случайного текста\n"), std::string::npos) << entry;

    const std::string png = read(stage / "usr/share/icons/hicolor/32x32/apps" / (app_id + ".png"));
    // A PNG starts with an 8-byte signature, then a 4-byte length and a 4-byte chunk type, so
    // width and height fill bytes 16 to 23. Stopping on a shorter file keeps substr from throwing.
    ASSERT_GE(png.size(), 24u);
    EXPECT_EQ(png.substr(1, 3), "PNG");
    // Two big-endian numbers, each 0x20, or 32. The length 8 is given because the literal starts
    // with a zero byte and would otherwise be read as empty.
    EXPECT_EQ(png.substr(16, 8), std::string("\0\0\0\x20\0\0\0\x20", 8)) << "32 x 32";
    // Searching backwards from position 0 can match only at the very start of the file.
    EXPECT_EQ(
        read(stage / "usr/share/icons/hicolor/scalable/apps" / (app_id + ".svg")).rfind("<svg", 0),
        0u);
}

// `text` with every run of white space one space, as a search through a filled and justified
// page needs.
std::string single_spaced(const std::string& text) {
    std::string spaced;
    for (const char c : text) {
        const bool space = c == ' ' || c == '\n';
        // A space is added only after a non-space, so "\n  a \n b" becomes "a b": leading white
        // space goes, and a trailing run leaves one space.
        if (!space || (!spaced.empty() && spaced.back() != ' ')) {
            spaced += space ? ' ' : c;
        }
    }
    return spaced;
}

// The pages in both languages, each read in a UTF-8 locale and in the C locale, where the device
// has no Cyrillic: every section, and the window's controls as the window labels them (or as
// their Latin stand-ins), with nothing dropped and no warning from the formatter.
struct ManualPage {
    std::string file;  // below usr/share/man
    std::vector<std::string> sections;
    // Phrases are sought in single_spaced text, so they may break across lines on the page but
    // must be written here with single spaces.
    std::vector<std::string> in_utf8;
    std::vector<std::string> in_c;
};

// The cache test picks entries 1 and 3 by position, so keep the order.
const ManualPage manual_pages[] = {
    {"man1/random-text.1.gz",
     {"NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "SETS", "EXIT STATUS", "EXAMPLES", "SEE ALSO"},
     {"RAND_bytes(3)"},
     {"RAND_bytes(3)"}},
    {"man1/random-text-generator.1.gz",
     {"NAME", "SYNOPSIS", "DESCRIPTION", "SETS", "SEE ALSO"},
     {"“Набор символов” (character set)", "“Количество символов” (number of characters)",
      "“Сгенерировать” (generate)", "“Копировать в буфер” (copy to clipboard)", "“Справка” (help)"},
     {"\"Nabor simvolov\" (character set)", "\"Kolichestvo simvolov\" (number of characters)",
      "\"Sgenerirovat'\" (generate)", "\"Kopirovat' v bufer\" (copy to clipboard)",
      "\"Spravka\" (help)"}},
    {"ru/man1/random-text.1.gz",
     {"ИМЯ", "ОБЗОР", "ОПИСАНИЕ", "ПАРАМЕТРЫ", "НАБОРЫ СИМВОЛОВ", "КОД ВОЗВРАТА", "ПРИМЕРЫ",
      "СМОТРИТЕ ТАКЖЕ"},
     {"Пользовательские команды", "криптографический генератор OpenSSL"},
     {"Pol'zovatel'skie komandy", "OPISANIE", "kriptograficheskij generator OpenSSL"}},
    {"ru/man1/random-text-generator.1.gz",
     {"ИМЯ", "ОБЗОР", "ОПИСАНИЕ", "НАБОРЫ СИМВОЛОВ", "СМОТРИТЕ ТАКЖЕ"},
     {"«Набор символов»", "«Количество символов»", "«Сгенерировать»", "«Копировать в буфер»",
      "«Справка»"},
     {"OPISANIE", "<<Nabor simvolov>>", "<<Kolichestvo simvolov>>", "<<Sgenerirovat'>>",
      "<<Kopirovat' v bufer>>", "<<Spravka>>"}},
};

TEST(Packaging, InstallsManualPagesInBothLanguagesThatReadRightInEveryLocale) {
    const FreshFolder folder("manual");
    const fs::path stage = folder.path();
    const auto install = install_into(stage);
    ASSERT_EQ(install.status, 0) << install.output;
    for (const auto& page : manual_pages) {
        const fs::path file = stage / "usr/share/man" / page.file;
        for (const bool utf8 : {true, false}) {
            const auto shown = run(std::string(utf8 ? "LC_ALL=C.UTF-8" : "env -u LC_ALL -u LANG") +
                                   " MANWIDTH=80 man --warnings -l '" + file.string() + "'");
            const std::string name = page.file + (utf8 ? " in C.UTF-8" : " in C");
            EXPECT_EQ(shown.status, 0) << name << shown.output;
            EXPECT_EQ(shown.output.find("warning"), std::string::npos) << name << shown.output;
            const std::string text = single_spaced(shown.output);
            for (const auto& section : page.sections) {
                // In the C locale the Russian headings come out in Latin letters, so there in_c
                // stands in for them. Headings are sought in the raw output, where each has a line
                // to itself.
                if (utf8 || !page.file.starts_with("ru/")) {
                    EXPECT_NE(shown.output.find("\n" + section + "\n"), std::string::npos)
                        << name << " lacks " << section;
                }
            }
            for (const auto& expected : utf8 ? page.in_utf8 : page.in_c) {
                EXPECT_NE(text.find(expected), std::string::npos)
                    << name << " lacks " << expected << ":\n"
                    << shown.output;
            }
        }
    }
}

// man-db keeps each page as first formatted and serves that to readers in every locale: from the
// C locale it is the page with Latin stand-ins, which still names every control.
TEST(Packaging, ManualPagesCachedInTheCLocaleStillNameEveryControl) {
    const FreshFolder folder("manual-cache");
    const fs::path stage = folder.path();
    const auto install = install_into(stage);
    ASSERT_EQ(install.status, 0) << install.output;
    const fs::path manuals = stage / "usr/share/man";
    // The cat1 folders stand ready beside each man1 before the first read, and the kept page is
    // looked for there.
    fs::create_directories(manuals / "cat1");
    fs::create_directories(manuals / "ru/cat1");
    for (const auto& page : {manual_pages[1], manual_pages[3]}) {
        const std::string language = page.file.starts_with("ru/") ? "-L ru " : "-L en ";
        // The locale comes after the -u options, so it sets LC_ALL anew once the caller's value is
        // gone; an empty one leaves it unset. MANPATH points man at the staged pages.
        const auto man = [&](const std::string& locale) {
            return run("env -u MANPAGER -u PAGER -u LC_ALL -u LANG " + locale + " MANPATH='" +
                       manuals.string() + "' MANWIDTH=80 man " + language +
                       "random-text-generator");
        };
        // This first read, without a locale, must come before the UTF-8 one, since it fills the
        // cache.
        const auto first = man("");
        ASSERT_EQ(first.status, 0) << first.output;
        // The text before "man1" is "ru/" for the Russian page and empty for the English one,
        // which leads to ru/cat1 or cat1.
        EXPECT_TRUE(fs::exists(manuals / page.file.substr(0, page.file.find("man1")) /
                               "cat1/random-text-generator.1.gz"))
            << "man-db kept no page for " << page.file;
        const auto later = man("LC_ALL=C.UTF-8");
        ASSERT_EQ(later.status, 0) << later.output;
        // The Latin phrases are expected even though this reader asked for UTF-8, because the kept
        // page is what man serves.
        for (const auto& expected : page.in_c) {
            EXPECT_NE(single_spaced(later.output).find(expected), std::string::npos)
                << page.file << " lacks " << expected << ":\n"
                << later.output;
        }
    }
}

TEST(Packaging, BuildsADebianPackageWithItsDependencies) {
    const FreshFolder folder("package");
    const fs::path out = folder.path();
    const auto pack = run("cpack -G DEB --config '" + (build_dir / "CPackConfig.cmake").string() +
                          "' -B '" + out.string() + "'");
    ASSERT_EQ(pack.status, 0) << pack.output;
    const fs::path deb = out / "random-text-generator_1.0.7.0_amd64.deb";
    ASSERT_TRUE(fs::exists(deb)) << pack.output;

    const auto field = [&](const std::string& name) {
        std::string value = run("dpkg-deb -f '" + deb.string() + "' " + name).output;
        // Drops the line breaks at the end. If there is nothing else, find_last_not_of gives npos,
        // and adding 1 wraps to 0, so the value is empty.
        return value.substr(0, value.find_last_not_of('\n') + 1);
    };
    EXPECT_EQ(field("Package"), "random-text-generator");
    EXPECT_EQ(field("Version"), "1.0.7.0");
    EXPECT_EQ(field("Architecture"), "amd64");
    const std::string depends = field("Depends");
    // These are sought as parts of names, so libicu matches whatever release number follows it.
    for (const char* library : {"libqt6widgets6", "libqt6gui6", "libicu", "libssl3", "libstdc++6",
                                "qt6-translations-l10n"}) {
        EXPECT_NE(depends.find(library), std::string::npos) << depends;
    }

    const FreshFolder unpacked_folder("unpacked");
    const fs::path unpacked = unpacked_folder.path();
    const auto extract = run("dpkg-deb -x '" + deb.string() + "' '" + unpacked.string() + "'");
    ASSERT_EQ(extract.status, 0) << extract.output;
    EXPECT_EQ(files_below(unpacked), expected_files);
    EXPECT_NE(
        read(unpacked / "usr/share/doc/random-text-generator/copyright").find("License: Expat"),
        std::string::npos);

    // Debian's own checker finds nothing to warn of, let alone an error. It leaves files in its
    // temporary folder, which is to be this test's.
    const FreshFolder lintian_folder("lintian");
    // A limit of 0 shows every instance of a tag. Errors start with "E: " and warnings with "W: ",
    // which the checks below look for.
    const auto lint = run("TMPDIR='" + lintian_folder.path().string() +
                          "' lintian --tag-display-limit 0 '" + deb.string() + "'");
    EXPECT_EQ(lint.output.find("E: "), std::string::npos) << lint.output;
    EXPECT_EQ(lint.output.find("W: "), std::string::npos) << lint.output;
}

}  // namespace
