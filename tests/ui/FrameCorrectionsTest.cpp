// The window against a real caster: RTKLIB's str2str serves the corpus's RTCM3 stream, the
// window hands its frames to a simulated receiver on a pseudo-terminal, which goes to RTK, and
// shares the receiver's NMEA with a TCP client.
#include "ui/FrameTestSupport.h"

#include "gps/Framer.h"
#include "net/NtripTestSupport.h"
#include "tools/gpssim/CycleSource.h"
#include "tools/gpssim/PseudoTerminal.h"
#include "tools/gpssim/SessionThread.h"
#include "tools/gpssim/SimSession.h"
#include "ui/LogCtrl.h"
#include "ui/OrvaneView.h"
#include "ui/SetupView.h"
#include "ui/SourcetableDialog.h"
#include "util/UniqueFd.h"
#include "util/WideText.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QSettings>

#include <algorithm>
#include <iostream>
#include <mutex>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

using namespace frametest;
using namespace std::chrono;

namespace
{

constexpr int kBaud = 115200;
// The simulated receiver's clock runs this many times faster than the computer's, so that its
// seconds of corrections before RTK pass quickly.
constexpr int kClockSpeedup = 5;

// The generated receiver, keeping every byte the window sends it.
class ListeningSource : public GeneratedSource
{
public:
    using GeneratedSource::GeneratedSource;
    void Received(std::string_view bytes) override
    {
        GeneratedSource::Received(bytes);
        std::lock_guard guard(m_lock);
        m_received.append(bytes);
    }
    std::string ReceivedSoFar()
    {
        std::lock_guard guard(m_lock);
        return m_received;
    }

private:
    std::mutex m_lock;
    std::string m_received;
};

class FastReceiver
{
public:
    FastReceiver()
    {
        std::string error;
        m_bOpen = m_terminal.Open(kBaud, error);
        SimConfig config;
        config.seed = 31;
        config.baud = kBaud;
        const auto utcStart = system_clock::now();
        const auto start = steady_clock::now();
        m_source = std::make_unique<ListeningSource>(config, [utcStart, start] {
            return utcStart + duration_cast<system_clock::duration>((steady_clock::now() - start) * kClockSpeedup);
        });
        m_session = std::make_unique<SimSession>(m_terminal.MasterFd(), *m_source, kBaud);
        if (m_bOpen)
            m_thread = std::make_unique<SessionThread>(*m_session);
    }
    bool IsOpen() const { return m_bOpen; }
    std::wstring Port() const { return FromUtf8(m_terminal.SlavePath()); }
    std::string Received() { return m_source->ReceivedSoFar(); }

private:
    PseudoTerminal m_terminal;
    bool m_bOpen = false;
    std::unique_ptr<ListeningSource> m_source;
    std::unique_ptr<SimSession> m_session;
    std::unique_ptr<SessionThread> m_thread; // last: stops first
};

// A TCP client of the share, reading what it serves without blocking the test's event loop.
class ShareReader
{
public:
    explicit ShareReader(std::uint16_t port) : m_fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
    {
        const sockaddr_in address = loopback::Address(port);
        m_bConnected = ::connect(m_fd.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    }
    bool IsConnected() const { return m_bConnected; }
    const std::string& Poll()
    {
        pollfd p{m_fd.Get(), POLLIN, 0};
        char buffer[4096];
        while (::poll(&p, 1, 0) == 1)
        {
            const ssize_t got = ::recv(m_fd.Get(), buffer, sizeof buffer, 0);
            if (got <= 0)
                break;
            m_bytes.append(buffer, static_cast<std::size_t>(got));
        }
        return m_bytes;
    }

private:
    UniqueFd m_fd;
    bool m_bConnected = false;
    std::string m_bytes;
};

std::string Concatenated(const std::vector<std::string>& frames)
{
    std::string all;
    for (const std::string& frame : frames)
        all += frame;
    return all;
}

class FrameCorrections : public WindowTest<>
{
protected:
    void SetUp() override
    {
        if (!OnPath(kStr2str))
            GTEST_SKIP() << "str2str (Debian rtklib) is not installed";
        WindowTest::SetUp();
    }

    std::vector<std::wstring> TerminalLines()
    {
        m_view->GetLogCtrl().ShowPending();
        std::vector<std::wstring> lines;
        for (const auto& line : m_view->GetLogCtrl().GetLines())
            lines.push_back(line.text);
        return lines;
    }
};

} // namespace

TEST_F(FrameCorrections, CastersFramesReachTheReceiverWholeItGoesToRtkAndItsNmeaIsShared)
{
    const std::vector<std::string> frames = Rtcm3FramesOf(CorpusRtcm3Bytes());
    ASSERT_FALSE(frames.empty());
    // About 4 kB/s, a busy network stream's rate.
    Str2strCaster caster(Concatenated(frames), milliseconds(250));
    ASSERT_TRUE(caster.WaitUntilListening());
    FastReceiver receiver;
    ASSERT_TRUE(receiver.IsOpen());

    m_frame->SetCorrections(L"ntrip://user:pass@127.0.0.1:" + std::to_wstring(caster.Port()) + L"/MNT");
    loopback::ReservedPort sharePort(SOCK_STREAM);
    m_frame->SetShare(L"127.0.0.1:" + std::to_wstring(sharePort.Port()));
    const auto connecting = steady_clock::now();
    ASSERT_NO_FATAL_FAILURE(Connect(receiver.Port(), kBaud));
    ASSERT_TRUE(m_frame->GetSession().CorrectionsOn());
    const ShareServer* share = m_frame->GetSession().Share();
    ASSERT_NE(share, nullptr) << ToUtf8(TerminalLines().back());
    sharePort.Release();
    ShareReader reader(share->Port());
    ASSERT_TRUE(reader.IsConnected());

    std::optional<steady_clock::duration> toFloat;
    ASSERT_TRUE(ProcessEventsUntil(
        [&] {
            reader.Poll();
            if (!toFloat && m_app->Doc()->m_gps.rtk != RtkState::None)
                toFloat = steady_clock::now() - connecting;
            return m_app->Doc()->m_gps.rtk == RtkState::Fixed;
        },
        seconds(60)));
    const auto toFixed = steady_clock::now() - connecting;
    const double seconds = duration<double>(toFixed).count();
    std::cout << "Connect to RTK float " << duration<double>(*toFloat).count() << " s, fixed " << seconds
              << " s (receiver clock x" << kClockSpeedup << "); "
              << m_frame->GetSession().CorrectionBytesWritten() / seconds << " B/s to the receiver\n";
    // The panel shows it too, at its own pace.
    EXPECT_TRUE(ProcessEventsUntil([&] { return m_view->GetGps().rtk == RtkState::Fixed; }));

    // Every byte the receiver got is the corpus's frames, each whole, one after another.
    // Beside them only the window's own commands (the version queries), whole.
    const std::string received = receiver.Received();
    Framer framer;
    framer.Feed(received);
    std::vector<std::string> got;
    std::size_t framed = 0;
    for (Frame frame; framer.Next(frame);)
    {
        framed += frame.bytes.size();
        if (frame.kind == FrameKind::Rtcm3)
            got.push_back(frame.bytes);
        else
            EXPECT_TRUE(frame.kind == FrameKind::Ubx || frame.bytes.starts_with("$")) << frame.bytes;
    }
    ASSERT_GT(got.size(), 20u);
    EXPECT_EQ(framer.SkippedBytes(), 0u);
    // The last frame may still be on its way.
    EXPECT_LT(received.size() - framed, Framer::kMaxRtcm3Payload + 6);
    const auto first = std::find(frames.begin(), frames.end(), got.front());
    ASSERT_NE(first, frames.end());
    std::size_t index = static_cast<std::size_t>(first - frames.begin());
    for (std::size_t i = 0; i < got.size(); ++i, index = (index + 1) % frames.size())
        ASSERT_EQ(got[i], frames[index]) << "frame " << i;
    EXPECT_EQ(m_frame->GetSession().CorrectionFramesDropped(), 0u);

    // The terminal marks each frame sent, and never shows the password.
    const std::vector<std::wstring> lines = TerminalLines();
    const auto sent = std::count_if(lines.begin(), lines.end(),
                                    [](const std::wstring& line) { return line.starts_with(L"\u2192 RTCM3 "); });
    EXPECT_GE(static_cast<std::size_t>(sent), got.size() - 2);
    for (const std::wstring& line : lines)
        EXPECT_EQ(line.find(L"pass"), std::wstring::npos) << ToUtf8(line);
    // The panel's line names the mountpoint and the message types.
    const QString corrections = m_view->CorrectionsText();
    EXPECT_TRUE(corrections.startsWith("MNT  ")) << corrections.toStdString();
    EXPECT_TRUE(corrections.contains("1077")) << corrections.toStdString();
    EXPECT_TRUE(corrections.contains("B/s")) << corrections.toStdString();

    // The caster had the receiver's position.
    EXPECT_TRUE(caster.WaitForReturn("GGA,"));

    // The share served the receiver's sentences as they came, and nothing else.
    const std::string shared = reader.Poll();
    ASSERT_NE(shared.find("GGA,"), std::string::npos);
    std::size_t nLines = 0;
    for (std::size_t at = 0; at < shared.size();)
    {
        const std::size_t end = shared.find('\n', at);
        if (end == std::string::npos)
            break;
        const std::string line = shared.substr(at, end + 1 - at);
        EXPECT_TRUE(line.starts_with("$") && line.ends_with("\r\n")) << line;
        ++nLines;
        at = end + 1;
    }
    EXPECT_GT(nLines, 10u);

    // Disconnect stops both: the share's client sees the end.
    m_frame->ConnectDevice(false);
    EXPECT_FALSE(m_frame->GetSession().CorrectionsOn());
    EXPECT_EQ(m_frame->GetSession().Share(), nullptr);
    EXPECT_TRUE(m_view->CorrectionsText().isEmpty());
}

TEST_F(FrameCorrections, ConnectWithoutAMountpointListsTheCastersStreamsAndTakesTheOnePicked)
{
    Str2strCaster caster(CorpusRtcm3Bytes(), milliseconds(250));
    ASSERT_TRUE(caster.WaitUntilListening());
    FastReceiver receiver;
    ASSERT_TRUE(receiver.IsOpen());

    // The real list, awaited here instead of shown modally.
    std::vector<std::string> listed;
    QString status;
    m_frame->SetMountpointChooser([&](QWidget* pOwner, const NtripCaster& asked, std::optional<GeoPosition> position) {
        CSourcetableDialog dialog(asked, position, pOwner);
        ProcessEventsUntil([&] { return dialog.IsAnswered(); });
        status = dialog.StatusText();
        for (const NtripStream& stream : dialog.Streams())
            listed.push_back(stream.mountpoint);
        const std::string chosen = dialog.SelectedMountpoint();
        return chosen.empty() ? std::nullopt : std::optional(chosen);
    });
    const std::wstring caster0 = L"ntrip://user:pass@127.0.0.1:" + std::to_wstring(caster.Port());
    m_frame->SetCorrections(caster0);
    ASSERT_NO_FATAL_FAILURE(Connect(receiver.Port(), kBaud));

    EXPECT_EQ(listed, std::vector<std::string>{"MNT"}) << status.toStdString();
    ASSERT_TRUE(m_frame->GetSession().CorrectionsOn());
    EXPECT_EQ(m_frame->GetCorrections(), caster0 + L"/MNT");
    // The form shows the stream chosen, the password masked.
    EXPECT_EQ(m_view->GetSetupView()->Corrections(), caster0 + L"/MNT");
    EXPECT_EQ(m_view->GetSetupView()->m_editCorrections->text().toStdWString(),
              L"ntrip://user:\u2022\u2022\u2022@127.0.0.1:" + std::to_wstring(caster.Port()) + L"/MNT");
    EXPECT_TRUE(ProcessEventsUntil([&] { return m_frame->GetSession().CorrectionBytesWritten() > 0; }));
}

TEST_F(FrameCorrections, ACastersRefusalIsALineInTheTerminalAndOnThePanelNotAMessageBox)
{
    Str2strCaster caster(CorpusRtcm3Bytes(), milliseconds(250));
    ASSERT_TRUE(caster.WaitUntilListening());
    auto receiver = std::make_unique<FastReceiver>();
    ASSERT_TRUE(receiver->IsOpen());
    m_frame->SetCorrections(L"ntrip://user:wrong@127.0.0.1:" + std::to_wstring(caster.Port()) + L"/MNT");
    m_frame->SetShare(L"127.0.0.1:" + std::to_wstring(loopback::ReservedPort(SOCK_STREAM).Port()));
    ASSERT_NO_FATAL_FAILURE(Connect(receiver->Port(), kBaud));

    const std::wstring refused = L"Corrections: caster refused: 401 Unauthorized; trying again in 5 s\r\n";
    ASSERT_TRUE(ProcessEventsUntil([&] {
        const std::vector<std::wstring> lines = TerminalLines();
        return std::find(lines.begin(), lines.end(), refused) != lines.end();
    }));
    EXPECT_TRUE(m_view->CorrectionsText().contains("401 Unauthorized")) << m_view->CorrectionsText().toStdString();
    EXPECT_TRUE(m_app->m_messages.empty());
    for (const std::wstring& line : TerminalLines())
        EXPECT_EQ(line.find(L"wrong"), std::wstring::npos) << ToUtf8(line);
    EXPECT_EQ(m_frame->GetSession().CorrectionBytesWritten(), 0u);

    // The receiver going away lets the caster and the share go with it.
    ASSERT_TRUE(m_frame->GetSession().CorrectionsOn());
    ASSERT_NE(m_frame->GetSession().Share(), nullptr);
    receiver.reset();
    ASSERT_TRUE(ProcessEventsUntil([&] { return m_frame->m_nDeviceLost > 0; }));
    EXPECT_FALSE(m_frame->GetSession().CorrectionsOn());
    EXPECT_EQ(m_frame->GetSession().Share(), nullptr);
}

TEST_F(FrameCorrections, TheListSaysWhyACasterGaveNoStreams)
{
    // A port nobody listens on.
    loopback::ReservedPort nobody(SOCK_STREAM);
    NtripCaster caster;
    caster.host = "127.0.0.1";
    caster.port = nobody.Port();
    CSourcetableDialog dialog(caster, GeoPosition{44.06, -121.31});
    ASSERT_TRUE(ProcessEventsUntil([&] { return dialog.IsAnswered(); }));
    EXPECT_TRUE(dialog.Streams().empty());
    EXPECT_EQ(dialog.StatusText().toStdString(),
              "No streams from 127.0.0.1:" + std::to_string(nobody.Port()) + ": caster not answering");
    EXPECT_TRUE(dialog.SelectedMountpoint().empty());
}
