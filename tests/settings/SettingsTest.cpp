#include "settings/Settings.h"

#include "support/Files.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

namespace fs = std::filesystem;

namespace
{

void WriteBytes(const std::wstring& path, const std::string& bytes)
{
    std::ofstream out(fs::path(path), std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

using Families = std::map<std::wstring, std::wstring>;

AppSettings Make(const wchar_t* port, const wchar_t* baud, const wchar_t* folder, Families families = {})
{
    AppSettings s;
    s.port = port;
    s.baudRate = baud;
    s.saveFolder = folder;
    s.receiverFamilies = std::move(families);
    return s;
}

AppSettings WithNetwork(AppSettings s, const wchar_t* corrections, const wchar_t* share)
{
    s.corrections = corrections;
    s.share = share;
    return s;
}

void ExpectSame(const AppSettings& actual, const AppSettings& expected)
{
    EXPECT_EQ(actual.port, expected.port);
    EXPECT_EQ(actual.baudRate, expected.baudRate);
    EXPECT_EQ(actual.saveFolder, expected.saveFolder);
    EXPECT_EQ(actual.receiverFamilies, expected.receiverFamilies);
    EXPECT_EQ(actual.corrections, expected.corrections);
    EXPECT_EQ(actual.share, expected.share);
}

mode_t ModeOf(const std::wstring& path)
{
    struct stat info{};
    return ::stat(fs::path(path).c_str(), &info) == 0 ? info.st_mode & 07777 : 07777;
}

// ---- Writing ------------------------------------------------------------------------------

TEST(SaveSettings, ExactBytesOfTheExample)
{
    TempFolder dir;
    const std::wstring path = dir.File("Orvane.xml");
    ASSERT_TRUE(SaveSettings(Make(L"COM3", L"4800", L"D:\\Tracks"), path));
    EXPECT_EQ(ReadFile(path), "<?xml version='1.0'?>\n"
                               "<?xml-stylesheet type='text/xml'?>\n"
                               "<Configuration>\n"
                               "\t<Port>COM3</Port>\n"
                               "\t<BaudRate>4800</BaudRate>\n"
                               "\t<SaveFileName>D:\\Tracks</SaveFileName>\n"
                               "</Configuration>\n");

    ASSERT_TRUE(SaveSettings(Make(L"ttyUSB0", L"4800", L"/home/u/Tracks"), path));
    EXPECT_EQ(ReadFile(path), "<?xml version='1.0'?>\n"
                               "<?xml-stylesheet type='text/xml'?>\n"
                               "<Configuration>\n"
                               "\t<Port>ttyUSB0</Port>\n"
                               "\t<BaudRate>4800</BaudRate>\n"
                               "\t<SaveFileName>/home/u/Tracks</SaveFileName>\n"
                               "</Configuration>\n");

    // The receivers chosen by hand come after the three, one per port.
    ASSERT_TRUE(SaveSettings(Make(L"ttyUSB0", L"9600", L"/t", {{L"ttyUSB0", L"ublox"}, {L"/dev/ttyACM1", L"mediatek"}}), path));
    EXPECT_EQ(ReadFile(path), "<?xml version='1.0'?>\n"
                               "<?xml-stylesheet type='text/xml'?>\n"
                               "<Configuration>\n"
                               "\t<Port>ttyUSB0</Port>\n"
                               "\t<BaudRate>9600</BaudRate>\n"
                               "\t<SaveFileName>/t</SaveFileName>\n"
                               "\t<Receivers>\n"
                               "\t\t<Receiver Port=\"/dev/ttyACM1\">mediatek</Receiver>\n"
                               "\t\t<Receiver Port=\"ttyUSB0\">ublox</Receiver>\n"
                               "\t</Receivers>\n"
                               "</Configuration>\n");
}

TEST(SaveSettings, NetworkNodesAfterTheThreeOnlyWhenSet)
{
    TempFolder dir;
    const std::wstring path = dir.File("Orvane.xml");
    const AppSettings base = Make(L"ttyACM0", L"38400", L"/home/u/Tracks");
    ASSERT_TRUE(SaveSettings(WithNetwork(base, L"ntrip://me:s3cret@rtk2go.com/BNDM", L"127.0.0.1:10110"), path));
    EXPECT_EQ(ReadFile(path), "<?xml version='1.0'?>\n"
                               "<?xml-stylesheet type='text/xml'?>\n"
                               "<Configuration>\n"
                               "\t<Port>ttyACM0</Port>\n"
                               "\t<BaudRate>38400</BaudRate>\n"
                               "\t<SaveFileName>/home/u/Tracks</SaveFileName>\n"
                               "\t<Corrections>ntrip://me:s3cret@rtk2go.com/BNDM</Corrections>\n"
                               "\t<Share>127.0.0.1:10110</Share>\n"
                               "</Configuration>\n");

    ASSERT_TRUE(SaveSettings(WithNetwork(base, L"", L"10110"), path));
    EXPECT_EQ(ReadFile(path), "<?xml version='1.0'?>\n"
                               "<?xml-stylesheet type='text/xml'?>\n"
                               "<Configuration>\n"
                               "\t<Port>ttyACM0</Port>\n"
                               "\t<BaudRate>38400</BaudRate>\n"
                               "\t<SaveFileName>/home/u/Tracks</SaveFileName>\n"
                               "\t<Share>10110</Share>\n"
                               "</Configuration>\n");
}

// It may hold a caster's password: readable by its owner only, new or replaced, whatever
// mode the old file had.
TEST(SaveSettings, OwnerOnly)
{
    TempFolder dir;
    const std::wstring path = dir.File("Orvane.xml");
    ASSERT_TRUE(SaveSettings(Make(L"COM1", L"4800", L""), path));
    EXPECT_EQ(ModeOf(path), 0600u);
    ::chmod(fs::path(path).c_str(), 0644);
    ASSERT_TRUE(SaveSettings(WithNetwork(Make(L"COM1", L"4800", L""), L"ntrip://u:p@h/M", L""), path));
    EXPECT_EQ(ModeOf(path), 0600u);
}

TEST(SaveSettings, FirstRunWritesTheDefaults)
{
    TempFolder dir;
    const std::wstring path = dir.File("Orvane.xml");
    AppSettings settings;
    EXPECT_FALSE(LoadSettings(path, settings));
    ExpectSame(settings, Make(L"", L"4800", L""));
    ASSERT_TRUE(SaveSettings(settings, path));
    EXPECT_EQ(ReadFile(path), "<?xml version='1.0'?>\n"
                               "<?xml-stylesheet type='text/xml'?>\n"
                               "<Configuration>\n"
                               "\t<Port></Port>\n"
                               "\t<BaudRate>4800</BaudRate>\n"
                               "\t<SaveFileName></SaveFileName>\n"
                               "</Configuration>\n");
}

TEST(SaveSettings, EscapesMarkupCharacters)
{
    TempFolder dir;
    const std::wstring path = dir.File("Orvane.xml");
    ASSERT_TRUE(SaveSettings(Make(L"COM3", L"4800", L"/data/A&B <old> \"x\" 'y'"), path));
    EXPECT_NE(ReadFile(path).find("<SaveFileName>/data/A&amp;B &lt;old&gt; \"x\" 'y'</SaveFileName>"),
              std::string::npos)
        << ReadFile(path);
}

TEST(SaveSettings, RoundTripKeepsEveryValue)
{
    const AppSettings rows[] = {
        Make(L"COM3", L"4800", L"D:\\Tracks"),
        Make(L"ttyUSB10", L"115200", L"/home/u/Tracks & Logs/<2024>"),
        Make(L"", L"", L""),
        Make(L"a]]>b", L"9600", L"/tmp/ü/Spåren/東京/\U0001F30D"),
        Make(L"  padded  ", L"\t4800", L"/x;&amp;/'\"/"),
        Make(L"&lt;", L"<&>", L"<Configuration></Configuration>"),
        Make(L"ttyUSB0", L"4800", L"/t", {{L"ttyUSB0", L"ublox"}}),
        Make(L"", L"4800", L"", {{L"/dev/serial/by-id/usb-A&B_\"GPS\"-if00", L"casic"}, {L"tcp://[::1]:5000", L"st"},
                                 {L"/dev/\u00FC<x>", L"airoha"}}),
        WithNetwork(Make(L"COM3", L"4800", L"/t"), L"ntrip://a%40b:p<&>@[::1]:2102/MNT", L"[::1]:10110"),
        WithNetwork(Make(L"", L"4800", L""), L"ntrip://caster/", L""),
        WithNetwork(Make(L"", L"4800", L""), L"", L"0.0.0.0:2000"),
        WithNetwork(Make(L"ttyACM0", L"9600", L"/t", {{L"ttyACM0", L"ublox"}}), L"ntrip://caster/M", L":2000"),
    };
    TempFolder dir;
    const std::wstring path = dir.File("Orvane.xml");
    for (const AppSettings& row : rows)
    {
        ASSERT_TRUE(SaveSettings(row, path));
        AppSettings loaded = Make(L"x", L"y", L"z");
        ASSERT_TRUE(LoadSettings(path, loaded)) << ReadFile(path);
        ExpectSame(loaded, row);
    }
}

TEST(SaveSettings, ReplacesTheWholeFileAndLeavesNothingBehind)
{
    TempFolder dir;
    const std::wstring path = dir.File("Orvane.xml");
    WriteBytes(path, std::string(10000, 'x'));
    ::chmod(fs::path(path).c_str(), 0600);
    ASSERT_TRUE(SaveSettings(Make(L"COM1", L"4800", L""), path));
    EXPECT_EQ(ReadFile(path).rfind("</Configuration>\n"), ReadFile(path).size() - 17);
    struct stat info{};
    ASSERT_EQ(::stat(fs::path(path).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    int files = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir.Path()))
        ++files;
    EXPECT_EQ(files, 1);
}

TEST(SaveSettings, WritesThroughASymbolicLink)
{
    TempFolder dir;
    const std::wstring target = dir.File("real.xml");
    const std::wstring link = dir.File("Orvane.xml");
    WriteBytes(target, "old");
    fs::create_symlink(fs::path(target), fs::path(link));
    ASSERT_TRUE(SaveSettings(Make(L"COM2", L"4800", L""), link));
    EXPECT_TRUE(fs::is_symlink(fs::path(link)));
    AppSettings loaded;
    ASSERT_TRUE(LoadSettings(target, loaded));
    EXPECT_EQ(loaded.port, L"COM2");
}

TEST(SaveSettings, ReportsFilesThatCannotBeWrittenAndWhy)
{
    TempFolder dir;
    const AppSettings settings = Make(L"COM3", L"4800", L"");
    fs::create_directory(dir.Path() / "folder.xml");
    // A regular file where the folder should be: refused for root as well.
    WriteBytes(dir.File("plain"), "not a folder");
    struct Row
    {
        std::wstring path;
        int error;
    } rows[] = {
        {dir.File("missing/Orvane.xml"), ENOENT},
        {dir.File("folder.xml"), EISDIR},
        {dir.File("plain/Orvane.xml"), ENOTDIR},
        // /proc takes no new files, whoever asks.
        {L"/proc/Orvane.xml", ENOENT},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(std::string(row.path.begin(), row.path.end()));
        int error = -1;
        EXPECT_FALSE(SaveSettings(settings, row.path, error));
        EXPECT_EQ(error, row.error);
    }
    EXPECT_TRUE(fs::is_directory(dir.Path() / "folder.xml"));
    EXPECT_EQ(ReadFile(dir.Path() / "plain"), "not a folder");
    // Disk full: the device is written in place and refuses every byte.
    if (fs::exists("/dev/full"))
    {
        int error = 0;
        EXPECT_FALSE(SaveSettings(settings, L"/dev/full", error));
        EXPECT_EQ(error, ENOSPC);
        EXPECT_TRUE(fs::is_character_file("/dev/full"));
    }
    // A written file says so.
    int error = -1;
    EXPECT_TRUE(SaveSettings(settings, dir.File("Orvane.xml"), error));
    EXPECT_EQ(error, 0);
}

// ---- Reading ------------------------------------------------------------------------------

struct ReadRow
{
    const char* what;
    std::string bytes;
    AppSettings expected;
};

TEST(LoadSettings, AcceptsEveryWriterVariant)
{
    static constexpr char kUtf16[] = "\xFF\xFE<\0C\0>\0<\0P\0o\0r\0t\0>\0X\0<\0/\0P\0o\0r\0t\0>\0<\0/\0C\0>\0";
    const AppSettings start = Make(L"start", L"1200", L"/start");
    const std::string body = "<Configuration>\n\t<Port>COM3</Port>\n\t<BaudRate>4800</BaudRate>\n"
                             "\t<SaveFileName>/home/u/Tracks</SaveFileName>\n</Configuration>\n";
    const AppSettings full = Make(L"COM3", L"4800", L"/home/u/Tracks");
    const ReadRow rows[] = {
        {"single quotes", "<?xml version='1.0'?>\n<?xml-stylesheet type='text/xml'?>\n" + body, full},
        {"double quotes", "<?xml version=\"1.0\"?>\n<?xml-stylesheet type=\"text/xml\"?>\n" + body, full},
        {"encoding named", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + body, full},
        {"byte-order mark", "\xEF\xBB\xBF<?xml version='1.0'?>\n" + body, full},
        {"one line", "<?xml version='1.0'?><?xml-stylesheet type='text/xml'?><Configuration><Port>COM3"
                     "</Port><BaudRate>4800</BaudRate><SaveFileName>/home/u/Tracks</SaveFileName>"
                     "</Configuration>",
         full},
        {"CR LF", "<?xml version='1.0'?>\r\n<?xml-stylesheet type='text/xml'?>\r\n<Configuration>\r\n\t"
                  "<Port>COM3</Port>\r\n\t<BaudRate>4800</BaudRate>\r\n\t<SaveFileName>/home/u/Tracks"
                  "</SaveFileName>\r\n</Configuration>\r\n",
         full},
        {"no prolog", body, full},
        {"other root name", "<Settings><Port>COM3</Port><BaudRate>4800</BaudRate>"
                            "<SaveFileName>/home/u/Tracks</SaveFileName></Settings>",
         full},
        {"attributes and namespace", "<c:Configuration xmlns:c='urn:x' a='1'><Port id='2'>COM3</Port>"
                                     "<BaudRate>4800</BaudRate><SaveFileName>/home/u/Tracks</SaveFileName>"
                                     "</c:Configuration>",
         full},
        {"only BaudRate", "<Configuration><BaudRate>9600</BaudRate></Configuration>",
         Make(L"start", L"9600", L"/start")},
        {"first of each name wins", "<Configuration><Port>COM3</Port><Port>COM4</Port><BaudRate>4800"
                                    "</BaudRate><SaveFileName>/a</SaveFileName><SaveFileName>/b"
                                    "</SaveFileName></Configuration>",
         Make(L"COM3", L"4800", L"/a")},
        {"deeper and other elements ignored", "<Configuration><Group><Port>COM9</Port></Group><port>x"
                                              "</port><Port>COM5</Port><Other/></Configuration>",
         Make(L"COM5", L"1200", L"/start")},
        {"only deeper elements", "<Configuration><Group><Port>COM9</Port></Group></Configuration>", start},
        {"empty elements", "<Configuration><Port/><BaudRate></BaudRate><SaveFileName /></Configuration>",
         Make(L"", L"", L"")},
        {"entities", "<Configuration><Port>&lt;&amp;&gt;&quot;&apos;&#x41;&#66;</Port></Configuration>",
         Make(L"<&>\"'AB", L"1200", L"/start")},
        {"CDATA and comment", "<Configuration><Port>CO<!-- c -->M<![CDATA[3<]]></Port></Configuration>",
         Make(L"COM3<", L"1200", L"/start")},
        {"white space kept", "<Configuration><Port> COM3 </Port><BaudRate>\n4800\n</BaudRate>"
                             "</Configuration>",
         Make(L" COM3 ", L"\n4800\n", L"/start")},
        {"UTF-8 text", "<Configuration><SaveFileName>/home/\xC3\xBC/Sp\xC3\xA5ren/\xE6\x9D\xB1"
                       "</SaveFileName></Configuration>",
         Make(L"start", L"1200", L"/home/\u00FC/Sp\u00E5ren/\u6771")},
        {"Latin-1 declared", "<?xml version='1.0' encoding='ISO-8859-1'?><Configuration><SaveFileName>"
                             "/home/\xFC</SaveFileName></Configuration>",
         Make(L"start", L"1200", L"/home/\u00FC")},
        {"UTF-16 with mark", std::string(kUtf16, sizeof kUtf16 - 1),
         Make(L"X", L"1200", L"/start")},
        {"receivers chosen by hand", "<Configuration><Port>COM3</Port><Receivers><Receiver Port='COM3'>ublox"
                                     "</Receiver><Receiver Port=\"ttyS1\"> st </Receiver></Receivers></Configuration>",
         Make(L"COM3", L"1200", L"/start", {{L"COM3", L"ublox"}, {L"ttyS1", L" st "}})},
        {"receivers: an entry without a port, or of another name, is none",
         "<Configuration><Receivers><Receiver>ublox</Receiver><Receiver Port=''>st</Receiver><Other Port='a'>"
         "sirf</Other><Receiver Port='b'/></Receivers></Configuration>",
         Make(L"start", L"1200", L"/start", {{L"b", L""}})},
        {"network nodes", "<Configuration><Port>COM3</Port><BaudRate>4800</BaudRate><SaveFileName>/home/u/Tracks"
                          "</SaveFileName><Corrections>ntrip://u:p@h:2101/M</Corrections><Share>10110</Share>"
                          "</Configuration>",
         WithNetwork(full, L"ntrip://u:p@h:2101/M", L"10110")},
        {"network nodes in any order", "<Configuration><Share>:2000</Share><Corrections>ntrip://h/M</Corrections>"
                                       "</Configuration>",
         WithNetwork(start, L"ntrip://h/M", L":2000")},
        {"empty network nodes", "<Configuration><Corrections/><Share></Share></Configuration>",
         WithNetwork(start, L"", L"")},
    };
    TempFolder dir;
    const std::wstring path = dir.File("Orvane.xml");
    for (const ReadRow& row : rows)
    {
        SCOPED_TRACE(row.what);
        WriteBytes(path, row.bytes);
        AppSettings settings = start;
        EXPECT_TRUE(LoadSettings(path, settings));
        ExpectSame(settings, row.expected);
    }
    // A file of an earlier version, without the receivers' element, keeps the choices.
    WriteBytes(path, rows[0].bytes);
    AppSettings chosen = Make(L"x", L"y", L"z", {{L"COM1", L"casic"}});
    EXPECT_TRUE(LoadSettings(path, chosen));
    ExpectSame(chosen, Make(L"COM3", L"4800", L"/home/u/Tracks", {{L"COM1", L"casic"}}));
}

TEST(LoadSettings, RejectsBrokenFilesWhole)
{
    const std::string good = "<?xml version='1.0'?>\n<?xml-stylesheet type='text/xml'?>\n<Configuration>\n"
                             "\t<Port>COM3</Port>\n\t<BaudRate>9600</BaudRate>\n"
                             "\t<SaveFileName>/t</SaveFileName>\n</Configuration>\n";
    std::mt19937 random(20240607);
    std::string binary(4096, '\0');
    for (char& c : binary)
        c = static_cast<char>(random() & 0xFF);

    const ReadRow rows[] = {
        {"empty", "", {}},
        {"white space only", " \n\t\r\n", {}},
        {"prolog only", "<?xml version='1.0'?>\n<?xml-stylesheet type='text/xml'?>\n", {}},
        {"cut inside an element", good.substr(0, good.find("</BaudRate>") + 6), {}},
        {"cut inside a tag", good.substr(0, good.find("<BaudRate>") + 4), {}},
        {"cut before the root closes", good.substr(0, good.find("</Configuration>")), {}},
        {"cut in the prolog", good.substr(0, 30), {}},
        {"mismatched tags", "<Configuration><Port>COM3</BaudRate></Configuration>", {}},
        {"two roots", "<Configuration><Port>COM3</Port></Configuration><Configuration/>", {}},
        {"text after the root", "<Configuration><Port>COM3</Port></Configuration>trailing", {}},
        {"unquoted attribute", "<Configuration a=1><Port>COM3</Port></Configuration>", {}},
        {"bare ampersand in a tag", "<Config&uration><Port>COM3</Port></Config&uration>", {}},
        {"not XML", "Port=COM3\nBaudRate=9600\n", {}},
        {"binary", binary, {}},
        {"binary after a good start", good.substr(0, 60) + binary, {}},
        {"five megabytes of valid XML",
         "<Configuration><Port>COM3</Port><!--" + std::string(5 * 1024 * 1024, 'x') + "--></Configuration>",
         {}},
        {"five megabytes of binary", [&] {
             std::string big;
             while (big.size() < 5 * 1024 * 1024)
                 big += binary;
             return big;
         }(), {}},
    };
    TempFolder dir;
    const std::wstring path = dir.File("Orvane.xml");
    const AppSettings start = Make(L"start", L"1200", L"/start");
    for (const ReadRow& row : rows)
    {
        SCOPED_TRACE(row.what);
        WriteBytes(path, row.bytes);
        AppSettings settings = start;
        EXPECT_FALSE(LoadSettings(path, settings));
        ExpectSame(settings, start);
    }
}

TEST(LoadSettings, DeepNestingDoesNotExhaustTheStack)
{
    std::string deep = "<Configuration><Port>";
    for (int i = 0; i < 100000; ++i)
        deep += "<a>";
    deep += "COM3";
    for (int i = 0; i < 100000; ++i)
        deep += "</a>";
    deep += "</Port></Configuration>";
    ASSERT_LT(deep.size(), kMaxSettingsFileSize);
    TempFolder dir;
    const std::wstring path = dir.File("Orvane.xml");
    WriteBytes(path, deep);
    AppSettings settings;
    EXPECT_TRUE(LoadSettings(path, settings));
    EXPECT_EQ(settings.port, L"COM3");
}

TEST(LoadSettings, WhatIsNoFileKeepsTheRecord)
{
    TempFolder dir;
    const AppSettings start = Make(L"start", L"1200", L"/start");
    AppSettings settings = start;
    EXPECT_FALSE(LoadSettings(dir.File("missing.xml"), settings));
    EXPECT_FALSE(LoadSettings(dir.Path().wstring(), settings));
    EXPECT_FALSE(LoadSettings(L"", settings));
    // A FIFO would block a reader that does not look first.
    const std::wstring fifo = dir.File("fifo.xml");
    ASSERT_EQ(::mkfifo(fs::path(fifo).c_str(), 0600), 0);
    EXPECT_FALSE(LoadSettings(fifo, settings));
    EXPECT_FALSE(LoadSettings(L"/dev/zero", settings));
    ExpectSame(settings, start);
}

// ---- Location -----------------------------------------------------------------------------

ConfigEnvironment Env(const TempFolder& dir, bool exeFolderWritable)
{
    ConfigEnvironment env;
    env.xdgConfigHome = dir.File("xdg");
    env.home = dir.File("home");
    env.canCreateIn = [exeFolderWritable](const std::wstring&) { return exeFolderWritable; };
    return env;
}

TEST(ConfigPath, BesideAWritableExecutable)
{
    TempFolder dir;
    fs::create_directories(dir.Path() / "bin");
    ConfigEnvironment env = Env(dir, true);
    env.canCreateIn = IsWritableFolder;
    EXPECT_EQ(ComputeConfigPath(dir.File("bin/orvane"), env), dir.File("bin/Orvane.xml"));
    EXPECT_FALSE(fs::exists(dir.Path() / "xdg"));
}

TEST(ConfigPath, ReadOnlyInstallFallsBackToTheUserFolder)
{
    TempFolder dir;
    ConfigEnvironment env = Env(dir, false);
    env.canCreateIn = IsWritableFolder;
    // Nobody, root included, creates files in /proc.
    EXPECT_EQ(ComputeConfigPath(L"/proc/orvane", env), dir.File("xdg/Orvane/Orvane.xml"));
    EXPECT_TRUE(fs::is_directory(dir.Path() / "xdg" / "Orvane"));

    // A file standing where the folder should be.
    WriteBytes(dir.File("notafolder"), "x");
    EXPECT_EQ(ComputeConfigPath(dir.File("notafolder/orvane"), env), dir.File("xdg/Orvane/Orvane.xml"));

    // The whole round: saved where it can be, read back from there.
    const std::wstring path = ComputeConfigPath(L"/proc/orvane", env);
    ASSERT_TRUE(SaveSettings(Make(L"ttyUSB0", L"9600", L"/t"), path));
    AppSettings loaded;
    ASSERT_TRUE(LoadSettings(path, loaded));
    ExpectSame(loaded, Make(L"ttyUSB0", L"9600", L"/t"));
}

TEST(ConfigPath, UserFolderRules)
{
    TempFolder dir;
    ConfigEnvironment env = Env(dir, false);
    EXPECT_EQ(ComputeConfigPath(L"/usr/bin/orvane", env), dir.File("xdg/Orvane/Orvane.xml"));

    env.xdgConfigHome.clear();
    EXPECT_EQ(ComputeConfigPath(L"/usr/bin/orvane", env), dir.File("home/.config/Orvane/Orvane.xml"));
    EXPECT_TRUE(fs::is_directory(dir.Path() / "home" / ".config" / "Orvane"));

    env.xdgConfigHome = L"relative/config"; // ignored, as the XDG rules say
    EXPECT_EQ(ComputeConfigPath(L"/usr/bin/orvane", env), dir.File("home/.config/Orvane/Orvane.xml"));

    env.xdgConfigHome.clear();
    env.home.clear();
    EXPECT_EQ(ComputeConfigPath(L"/usr/bin/orvane", env), L"/Orvane.xml");
}

TEST(ConfigPath, ExistingWritableFileBesideTheExecutableIsKept)
{
    TempFolder dir;
    fs::create_directories(dir.Path() / "bin");
    WriteBytes(dir.File("bin/Orvane.xml"), "<Configuration/>");
    EXPECT_EQ(ComputeConfigPath(dir.File("bin/orvane"), Env(dir, false)), dir.File("bin/Orvane.xml"));
}

TEST(ConfigPath, NoExecutableFolder)
{
    TempFolder dir;
    // Writable or not, a path without a folder says nothing about where the program lives.
    EXPECT_EQ(ComputeConfigPath(L"", Env(dir, true)), dir.File("xdg/Orvane/Orvane.xml"));
    EXPECT_EQ(ComputeConfigPath(L"orvane", Env(dir, true)), dir.File("xdg/Orvane/Orvane.xml"));
    ConfigEnvironment none;
    EXPECT_EQ(ComputeConfigPath(L"", none), L"/Orvane.xml");
    // An executable in the root folder is an ordinary case of the rule.
    EXPECT_EQ(ComputeConfigPath(L"/orvane", Env(dir, true)), L"/Orvane.xml");
}

TEST(ConfigPath, WritabilityReallyTries)
{
    TempFolder dir;
    EXPECT_TRUE(IsWritableFolder(dir.Path().wstring()));
    EXPECT_FALSE(IsWritableFolder(L"/proc"));
    EXPECT_FALSE(IsWritableFolder(dir.File("missing")));
    WriteBytes(dir.File("file"), "x");
    EXPECT_FALSE(IsWritableFolder(dir.File("file")));
    int files = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir.Path()))
        ++files;
    EXPECT_EQ(files, 1);
}

TEST(ConfigPath, ThisProcess)
{
    const std::wstring exe = CurrentExecutablePath();
    ASSERT_FALSE(exe.empty());
    EXPECT_EQ(fs::path(exe).filename(), "settings_test");

    TempFolder dir;
    const char* old = std::getenv("XDG_CONFIG_HOME");
    const std::string saved = old ? old : "";
    ::setenv("XDG_CONFIG_HOME", dir.Path().c_str(), 1);
    EXPECT_EQ(ComputeConfigPath(L"/proc/self/orvane"), dir.File("Orvane/Orvane.xml"));
    if (old)
        ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    else
        ::unsetenv("XDG_CONFIG_HOME");
}

} // namespace

// ---- Moving an earlier Orvane's files -----------------------------------------------------

namespace
{
void Put(const fs::path& path, const std::string& bytes, int ageSeconds = 0)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
    fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::seconds(ageSeconds));
}

// Restores an environment variable when the test ends.
class ScopedEnv
{
public:
    ScopedEnv(const char* name, const char* value) : m_name(name)
    {
        if (const char* old = std::getenv(name))
            m_old = old;
        m_bHad = std::getenv(name) != nullptr;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnv()
    {
        if (m_bHad)
            ::setenv(m_name, m_old.c_str(), 1);
        else
            ::unsetenv(m_name);
    }

private:
    const char* m_name;
    std::string m_old;
    bool m_bHad = false;
};
} // namespace

TEST(EarlierUserFiles, MovedFromTheWizardsNameIntoOrvanesOwnOnATemporaryHome)
{
    TempFolder home;
    const ScopedEnv envHome("HOME", home.Path().c_str());
    const ScopedEnv envConfig("XDG_CONFIG_HOME", nullptr);
    const ScopedEnv envCache("XDG_CACHE_HOME", nullptr);
    const fs::path config = home.Path() / ".config";
    const fs::path cache = home.Path() / ".cache";
    Put(config / kEarlierFolderName / "Orvane.conf", "[General]\ngeometry=1\n");
    // Another program of that wizard keeps its own file there: it stays, and so does the folder.
    Put(config / kEarlierFolderName / "Other.conf", "other");
    Put(cache / kEarlierFolderName / "Orvane" / "web" / "cache" / "index", "tiles");
    Put(cache / kEarlierFolderName / "Orvane" / "web" / "storage" / "db", "storage");

    EXPECT_TRUE(MoveEarlierUserFiles(CurrentConfigEnvironment()));

    EXPECT_EQ(ReadFile(config / "orvane" / "Orvane.conf"), "[General]\ngeometry=1\n");
    EXPECT_FALSE(fs::exists(config / kEarlierFolderName / "Orvane.conf"));
    EXPECT_EQ(ReadFile(config / kEarlierFolderName / "Other.conf"), "other");
    EXPECT_EQ(ReadFile(cache / "orvane" / "web" / "cache" / "index"), "tiles");
    EXPECT_EQ(ReadFile(cache / "orvane" / "web" / "storage" / "db"), "storage");
    EXPECT_FALSE(fs::exists(cache / kEarlierFolderName));

    // Once: the next start finds nothing to move and changes nothing.
    EXPECT_TRUE(MoveEarlierUserFiles(CurrentConfigEnvironment()));
    EXPECT_EQ(ReadFile(config / "orvane" / "Orvane.conf"), "[General]\ngeometry=1\n");
}

TEST(EarlierUserFiles, XdgFoldersAreFollowed)
{
    TempFolder home;
    TempFolder xdg;
    const ScopedEnv envHome("HOME", home.Path().c_str());
    const ScopedEnv envConfig("XDG_CONFIG_HOME", (xdg.Path() / "conf").c_str());
    const ScopedEnv envCache("XDG_CACHE_HOME", (xdg.Path() / "cache").c_str());
    Put(xdg.Path() / "conf" / kEarlierFolderName / "Orvane.conf", "state");
    Put(xdg.Path() / "cache" / kEarlierFolderName / "Orvane" / "web" / "tile", "tile");
    // What lies under the home's own folders is not Orvane's while XDG says otherwise.
    Put(home.Path() / ".config" / kEarlierFolderName / "Orvane.conf", "not this one");

    EXPECT_TRUE(MoveEarlierUserFiles(CurrentConfigEnvironment()));

    EXPECT_EQ(ReadFile(xdg.Path() / "conf" / "orvane" / "Orvane.conf"), "state");
    EXPECT_EQ(ReadFile(xdg.Path() / "cache" / "orvane" / "web" / "tile"), "tile");
    EXPECT_EQ(ReadFile(home.Path() / ".config" / kEarlierFolderName / "Orvane.conf"), "not this one");
    EXPECT_FALSE(fs::exists(home.Path() / ".config" / "orvane"));
}

TEST(EarlierUserFiles, WhatIsThereAlreadyIsMergedAndTheNewerFileKept)
{
    TempFolder dir;
    const fs::path from = dir.Path() / "old";
    const fs::path to = dir.Path() / "new";
    Put(from / "web" / "only-old", "only old");
    Put(to / "web" / "only-new", "only new");
    Put(from / "web" / "newer-in-old", "old, newer", 10);
    Put(to / "web" / "newer-in-old", "new, older", 100);
    Put(from / "web" / "newer-in-new", "old, older", 100);
    Put(to / "web" / "newer-in-new", "new, newer", 10);

    EXPECT_TRUE(MoveOver(from.string(), to.string()));

    EXPECT_EQ(ReadFile(to / "web" / "only-old"), "only old");
    EXPECT_EQ(ReadFile(to / "web" / "only-new"), "only new");
    EXPECT_EQ(ReadFile(to / "web" / "newer-in-old"), "old, newer");
    EXPECT_EQ(ReadFile(to / "web" / "newer-in-new"), "new, newer");
    EXPECT_FALSE(fs::exists(from));

    // A folder where a file of the same name is: neither is touched, and it says so.
    Put(from / "clash" / "inside", "kept");
    Put(to / "clash", "a file");
    EXPECT_FALSE(MoveOver(from.string(), to.string()));
    EXPECT_EQ(ReadFile(from / "clash" / "inside"), "kept");
    EXPECT_EQ(ReadFile(to / "clash"), "a file");
}

TEST(EarlierUserFiles, AnotherFileSystemIsCopiedThenRemoved)
{
    // /dev/shm is a memory file system: a rename from there to the temporary folder fails.
    struct stat shm{};
    struct stat tmp{};
    TempFolder dir;
    if (::stat("/dev/shm", &shm) != 0 || ::stat(dir.Path().c_str(), &tmp) != 0 || shm.st_dev == tmp.st_dev)
        GTEST_SKIP() << "no second file system here";
    char pattern[] = "/dev/shm/orvane-test-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const fs::path elsewhere = pattern;
    Put(elsewhere / "web" / "cache" / "tile", "tile bytes", 3600);
    fs::create_symlink("tile", elsewhere / "web" / "cache" / "link");
    const auto age = fs::last_write_time(elsewhere / "web" / "cache" / "tile");
    const fs::path to = dir.Path() / "cache" / "orvane";

    EXPECT_TRUE(MoveOver(elsewhere.string(), to.string()));

    EXPECT_EQ(ReadFile(to / "web" / "cache" / "tile"), "tile bytes");
    EXPECT_EQ(fs::last_write_time(to / "web" / "cache" / "tile"), age);
    EXPECT_EQ(fs::read_symlink(to / "web" / "cache" / "link"), "tile");
    EXPECT_FALSE(fs::exists(elsewhere));
    std::error_code ignored;
    fs::remove_all(elsewhere, ignored);
}
