// The setup form on real widgets, offscreen: the real application object, document and main
// frame, the form inside a tab control of the status view's size with settings of its own,
// ports from a fake source and a folder picker that answers without a dialog.

#include "app/OrvaneApp.h"
#include "recording/OrvaneDoc.h"
#include "ui/ImageButton.h"
#include "ui/MainFrame.h"
#include "serial/BaudRates.h"
#include "discovery/PublishedPorts.h"
#include "support/PseudoTerminal.h"
#include "support/TempFolder.h"
#include "ui/SetupView.h"
#include "framework/core/MessageBox.h"
#include "net/NtripProtocol.h"
#include "settings/Settings.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTabBar>
#include <QTabWidget>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace
{
// The status view's tab control: 400 pixels wide, from y 478 to the bottom of a 1280 x 768
// window under its menu bar, tabs along the bottom.
constexpr int kTabWidth = 400;
constexpr int kTabHeight = 268;

AppSettings Settings(const std::wstring& port, const std::wstring& baud, const std::wstring& folder)
{
    AppSettings settings;
    settings.port = port;
    settings.baudRate = baud;
    settings.saveFolder = folder;
    return settings;
}

// Restores an environment variable when the test ends.
class ScopedEnv
{
public:
    ScopedEnv(const char* name, const QByteArray& value)
        : m_name(name), m_bHad(qEnvironmentVariableIsSet(name)), m_old(qgetenv(name))
    {
        qputenv(name, value);
    }
    ~ScopedEnv()
    {
        if (m_bHad)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

private:
    const char* m_name;
    bool m_bHad;
    QByteArray m_old;
};

// A watcher the test fires by hand: a byte in a pipe is one burst of device events.
class FakePortWatcher : public IPortWatcher
{
public:
    FakePortWatcher()
    {
        if (::pipe2(m_fds, O_NONBLOCK | O_CLOEXEC) != 0)
            m_fds[0] = m_fds[1] = -1;
    }
    ~FakePortWatcher() override
    {
        for (const int fd : m_fds)
            if (fd >= 0)
                ::close(fd);
    }
    int ReadableFd() const override { return m_fds[0]; }
    bool TakeChanges() override
    {
        char buffer[64];
        bool bAny = false;
        while (::read(m_fds[0], buffer, sizeof buffer) > 0)
            bAny = true;
        return bAny;
    }
    void Fire() { [[maybe_unused]] const ssize_t put = ::write(m_fds[1], "x", 1); }

private:
    int m_fds[2] = {-1, -1};
};

PortInfo Port(const wchar_t* name, const wchar_t* kernel, const wchar_t* label, bool receiver = false)
{
    return {name, kernel, label, receiver};
}
} // namespace

class SetupViewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_home.isValid());
        // The documents folder comes from the home folder when no user-dirs file says otherwise.
        m_envHome = std::make_unique<ScopedEnv>("HOME", QFile::encodeName(m_home.path()));
        m_envConfig = std::make_unique<ScopedEnv>("XDG_CONFIG_HOME", QFile::encodeName(m_home.path() + "/config"));
        m_app.m_strConfigPath = (m_home.path() + "/Orvane.xml").toStdWString();
        Build();
    }

    void TearDown() override { Destroy(); }

    // A fresh document, frame and form, for tables that start the program once per row.
    void Build()
    {
        m_pDoc = std::make_unique<COrvaneDoc>();
        m_pFrame = std::make_unique<CMainFrame>();
        m_app.m_pMainWnd = m_pFrame.get();
        m_pFrame->SetPortName(L"(untouched)");

        m_pTabs = std::make_unique<QTabWidget>();
        m_pTabs->setTabPosition(QTabWidget::South);
        m_pTabs->setFixedSize(kTabWidth, kTabHeight);
        m_pView = new CSetupView(m_pTabs.get());
        m_pView->SetSettings(m_settings, [this] { m_kept.push_back(m_settings); });
        m_pTabs->addTab(m_pView, QStringLiteral("Setup"));
        m_pTabs->addTab(new QWidget, QStringLiteral("Terminal"));

        m_pView->SetPortSource({[this](const PortInfoSink& sink) {
                                    for (const std::wstring& name : m_ports)
                                        sink({name, name, name, false});
                                    for (const PortInfo& port : m_portInfos)
                                        sink(port);
                                },
                                [this](std::wstring& out) {
                                    if (!m_receiver)
                                        return false;
                                    out = *m_receiver;
                                    return true;
                                },
                                [this]() -> std::unique_ptr<IPortWatcher> {
                                    return m_makeWatcher ? m_makeWatcher() : nullptr;
                                }});
        m_pView->SetFolderPicker([this](QWidget* pOwner) {
            m_pPickerOwner = pOwner;
            ++m_nPickerCalls;
            return m_picked;
        });
        m_pDoc->AddView(m_pView);
    }

    void Destroy()
    {
        m_pTabs.reset();
        m_app.m_pMainWnd = nullptr;
        m_pFrame.reset();
        m_pDoc.reset();
    }

    void Rebuild()
    {
        Destroy();
        Build();
    }

    // Start-up as the application runs it: settings loaded, then the views' first update.
    void Start(const AppSettings& settings)
    {
        m_settings = settings;
        m_pDoc->SendInitialUpdate();
    }

    void ShowActive()
    {
        m_pTabs->show();
        m_pTabs->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(m_pTabs.get()));
    }

    QStringList PortEntries() const
    {
        QStringList entries;
        for (int i = 0; i < m_pView->m_cbPort->count(); ++i)
            entries << m_pView->m_cbPort->itemText(i);
        return entries;
    }

    QString SelectedPort() const { return m_pView->SelectedPortName(); }
    QString FolderField() const { return m_pView->m_editFolder->text(); }
    QLineEdit* PortField() const { return m_pView->m_cbPort->lineEdit(); }

    QTemporaryDir m_home;
    std::unique_ptr<ScopedEnv> m_envHome;
    std::unique_ptr<ScopedEnv> m_envConfig;

    COrvaneApp m_app;
    AppSettings m_settings;
    // The settings each time Save handed them to be kept.
    std::vector<AppSettings> m_kept;
    std::unique_ptr<COrvaneDoc> m_pDoc;
    std::unique_ptr<CMainFrame> m_pFrame;
    std::unique_ptr<QTabWidget> m_pTabs;
    CSetupView* m_pView = nullptr;

    std::vector<std::wstring> m_ports;
    // Ports with labels, listed after m_ports.
    std::vector<PortInfo> m_portInfos;
    std::function<std::unique_ptr<IPortWatcher>()> m_makeWatcher;
    // Nothing: the device list cannot be read at all.
    std::optional<std::wstring> m_receiver = std::wstring();
    std::optional<QString> m_picked;
    QWidget* m_pPickerOwner = nullptr;
    int m_nPickerCalls = 0;
};

// ---- Start-up --------------------------------------------------------------------------------

TEST_F(SetupViewTest, FirstRunShowsTheDocumentsFolderAndTheDefaultRate)
{
    m_ports = {L"ttyUSB0", L"ttyS0"};
    Start(AppSettings{});

    const QString documents = QDir::toNativeSeparators(m_home.path() + "/Documents");
    EXPECT_EQ(FolderField(), documents);
    EXPECT_EQ(m_pView->m_strFolder, documents.toStdWString());
    EXPECT_EQ(m_pDoc->m_strSaveFolder, documents.toStdWString());
    EXPECT_EQ(m_pView->m_cbBaud->currentText(), "4800");
    EXPECT_EQ(m_pView->m_nBaudIndex, 2);
    EXPECT_EQ(m_pFrame->GetBaudRate(), 4800);
    // No receiver and an empty settings port: the first entry is shown and handed on.
    EXPECT_EQ(SelectedPort(), "ttyS0");
    EXPECT_EQ(m_pFrame->GetPortName(), L"ttyS0");
    // Start-up only reads the settings.
    EXPECT_EQ(m_settings.port, L"");
    EXPECT_EQ(m_settings.saveFolder, L"");
}

TEST_F(SetupViewTest, ConstructionStateBeforeTheFirstShowing)
{
    EXPECT_EQ(m_pView->m_nBaudIndex, 3);
    EXPECT_TRUE(m_pView->m_strFolder.empty());
    QStringList expected;
    for (const int rate : kBaudRates)
        expected << QString::number(rate);
    QStringList rates;
    for (int i = 0; i < m_pView->m_cbBaud->count(); ++i)
        rates << m_pView->m_cbBaud->itemText(i);
    EXPECT_EQ(rates, expected);
    EXPECT_EQ(m_pView->m_lblPort->text(), "ComPort:");

    // The first showing turns the buttons into image buttons where they stand.
    const QPoint scan = m_pView->m_btnScan->pos();
    const QPoint save = m_pView->m_btnSave->pos();
    const QPoint choose = m_pView->m_btnChoose->pos();
    EXPECT_EQ(m_pView->m_btnScan->text(), "Scan Com Port");
    Start(AppSettings{});
    EXPECT_EQ(m_pView->m_btnScan->pos(), scan);
    EXPECT_EQ(m_pView->m_btnSave->pos(), save);
    EXPECT_EQ(m_pView->m_btnChoose->pos(), choose);
    EXPECT_EQ(m_pView->m_btnScan->size(), QSize(141, 28));
}

TEST_F(SetupViewTest, SettingsFolderWinsOverTheDocumentsFolder)
{
    m_ports = {L"ttyUSB0"};
    Start(Settings(L"ttyUSB0", L"9600", L"/srv/tracks & logs"));
    EXPECT_EQ(FolderField(), "/srv/tracks & logs");
    EXPECT_EQ(m_pDoc->m_strSaveFolder, L"/srv/tracks & logs");
    // The start of a long path shows, not its end.
    EXPECT_EQ(m_pView->m_editFolder->cursorPosition(), 0);
}

TEST_F(SetupViewTest, PortListIsSortedAlphabetically)
{
    m_ports = {L"COM2", L"ttyS2", L"COM10", L"ttyS10", L"ttyACM0", L"COM1", L"rfcomm0"};
    Start(AppSettings{});
    EXPECT_EQ(PortEntries(), QStringList({"COM1", "COM10", "COM2", "rfcomm0", "ttyACM0", "ttyS10", "ttyS2"}));
}

struct PortPrefixRow
{
    const char* what;
    std::wstring settingsPort;
    std::vector<std::wstring> ports;
    std::wstring receiver;
    QString selected;
};

TEST_F(SetupViewTest, SettingsPortSelectsTheFirstEntryItPrefixes)
{
    const PortPrefixRow rows[] = {
        {"COM1 prefixes COM10 before COM2", L"COM1", {L"COM2", L"COM10"}, L"", "COM10"},
        {"the platform's names the same way", L"ttyUSB1", {L"ttyUSB2", L"ttyUSB10"}, L"", "ttyUSB10"},
        {"letter case ignored", L"com2", {L"COM10", L"COM2"}, L"", "COM2"},
        {"whole name", L"ttyACM0", {L"ttyUSB0", L"ttyACM0", L"ttyS0"}, L"", "ttyACM0"},
        {"settings win over the receiver", L"ttyS0", {L"ttyUSB0", L"ttyS0"}, L"ttyUSB0", "ttyS0"},
        {"no match keeps the first entry", L"ttyACM3", {L"ttyUSB0", L"ttyS0"}, L"", "ttyS0"},
        {"no match keeps the receiver", L"ttyACM3", {L"ttyUSB0", L"ttyS0"}, L"ttyUSB0", "ttyUSB0"},
        {"empty port keeps the receiver", L"", {L"ttyUSB0", L"ttyS0"}, L"ttyUSB0", "ttyUSB0"},
        {"longer than every entry", L"ttyUSB00", {L"ttyUSB0"}, L"", "ttyUSB0"},
    };
    for (const PortPrefixRow& row : rows)
    {
        SCOPED_TRACE(row.what);
        Rebuild();
        m_ports = row.ports;
        m_receiver = row.receiver;
        Start(Settings(row.settingsPort, L"4800", L""));
        EXPECT_EQ(SelectedPort(), row.selected);
        // Applied whether or not the settings matched.
        EXPECT_EQ(QString::fromStdWString(m_pFrame->GetPortName()), row.selected);
    }
}

struct BaudRow
{
    std::wstring settingsRate;
    QString selected;
    int rate;
};

TEST_F(SetupViewTest, SettingsRateSelectsTheFirstEntryItPrefixes)
{
    const BaudRow rows[] = {
        {L"1234", "9600", 9600},   {L"", "9600", 9600},         {L"abc", "9600", 9600},
        {L"1200", "1200", 1200},   {L"4800", "4800", 4800},     {L"14400", "14400", 14400},
        {L"115200", "115200", 115200}, {L"1", "1200", 1200},    {L"57", "57600", 57600},
        {L"96000", "9600", 9600},
    };
    for (const BaudRow& row : rows)
    {
        SCOPED_TRACE(QString::fromStdWString(row.settingsRate).toStdString());
        Rebuild();
        m_pFrame->SetBaudRate(0);
        Start(Settings(L"", row.settingsRate, L""));
        EXPECT_EQ(m_pView->m_cbBaud->currentText(), row.selected);
        EXPECT_EQ(m_pFrame->GetBaudRate(), row.rate);
    }
}

// ---- Rescanning ------------------------------------------------------------------------------

TEST_F(SetupViewTest, RescanSelectsAndAppliesTheReceiversPort)
{
    m_ports = {L"ttyS0"};
    Start(AppSettings{});
    m_pFrame->SetPortName(L"(before)");

    m_ports = {L"ttyUSB1", L"ttyS0", L"ttyUSB0"};
    m_receiver = L"TTYUSB1";
    QTest::mouseClick(m_pView->m_btnScan, Qt::LeftButton);

    EXPECT_EQ(PortEntries(), QStringList({"ttyS0", "ttyUSB0", "ttyUSB1"}));
    EXPECT_EQ(SelectedPort(), "ttyUSB1");
    EXPECT_EQ(m_pFrame->GetPortName(), L"ttyUSB1");
}

TEST_F(SetupViewTest, RescanWithoutTheReceiverSelectsTheFirstEntryAndAppliesNothing)
{
    struct Row
    {
        const char* what;
        std::optional<std::wstring> receiver;
    };
    const Row rows[] = {
        {"no receiver", std::wstring()},
        {"receiver's port not listed", std::wstring(L"ttyUSB7")},
        {"prefix is not enough", std::wstring(L"ttyUSB")},
        {"device list unreadable", std::nullopt},
    };
    m_ports = {L"ttyUSB3"};
    Start(AppSettings{});
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        m_pFrame->SetPortName(L"(before)");
        m_ports = {L"ttyUSB0", L"ttyACM0"};
        m_receiver = row.receiver;
        m_pView->RescanPorts();
        EXPECT_EQ(PortEntries(), QStringList({"ttyACM0", "ttyUSB0"}));
        EXPECT_EQ(SelectedPort(), "ttyACM0");
        EXPECT_EQ(m_pFrame->GetPortName(), L"(before)");
    }
}

TEST_F(SetupViewTest, ReceiverFoundAtStartUpIsPreselectedAndApplied)
{
    m_ports = {L"ttyS0", L"ttyUSB0", L"ttyUSB1"};
    m_receiver = L"ttyUSB1";
    Start(Settings(L"", L"4800", L""));
    EXPECT_EQ(SelectedPort(), "ttyUSB1");
    EXPECT_EQ(m_pFrame->GetPortName(), L"ttyUSB1");
}

TEST_F(SetupViewTest, PickingAPortHandsItToTheFrame)
{
    m_ports = {L"ttyS0", L"ttyUSB0", L"ttyUSB1"};
    Start(AppSettings{});
    m_pView->m_cbPort->setCurrentIndex(2);
    emit m_pView->m_cbPort->activated(2);
    EXPECT_EQ(m_pFrame->GetPortName(), L"ttyUSB1");
}

TEST_F(SetupViewTest, PickingARateByKeyboardHandsItToTheFrame)
{
    Start(Settings(L"", L"4800", L""));
    QTest::keyClick(m_pView->m_cbBaud, Qt::Key_Down);
    EXPECT_EQ(m_pView->m_cbBaud->currentText(), "9600");
    EXPECT_EQ(m_pView->m_nBaudIndex, 3);
    EXPECT_EQ(m_pFrame->GetBaudRate(), 9600);
    QTest::keyClick(m_pView->m_cbBaud, Qt::Key_End);
    EXPECT_EQ(m_pFrame->GetBaudRate(), 115200);
}

// ---- No ports --------------------------------------------------------------------------------

TEST_F(SetupViewTest, NoPortsPassesAndSavesAnEmptyName)
{
    m_ports = {};
    Start(Settings(L"ttyUSB0", L"4800", L"/data"));
    EXPECT_EQ(m_pView->m_cbPort->count(), 0);
    EXPECT_EQ(m_pFrame->GetPortName(), L"");

    m_pFrame->SetPortName(L"(before)");
    QTest::mouseClick(m_pView->m_btnScan, Qt::LeftButton);
    EXPECT_EQ(m_pFrame->GetPortName(), L"(before)");

    QTest::mouseClick(m_pView->m_btnSave, Qt::LeftButton);
    EXPECT_EQ(m_settings.port, L"");
    EXPECT_EQ(m_settings.baudRate, L"4800");
    EXPECT_EQ(m_settings.saveFolder, L"/data");
}

// ---- Locking ---------------------------------------------------------------------------------

TEST_F(SetupViewTest, PortRateCorrectionsAndShareAreLockedWhileConnected)
{
    m_ports = {L"ttyUSB0"};
    Start(AppSettings{});

    m_pDoc->m_bConnected = 1;
    m_pDoc->UpdateAllViews(nullptr, HINT_CONNECTION_CHANGED);
    EXPECT_FALSE(m_pView->m_cbPort->isEnabled());
    EXPECT_FALSE(m_pView->m_cbBaud->isEnabled());
    EXPECT_FALSE(m_pView->m_btnScan->isEnabled());
    // Corrections and share start with the connection: changed only while disconnected.
    EXPECT_FALSE(m_pView->m_editCorrections->isEnabled());
    EXPECT_FALSE(m_pView->m_btnChooseStream->isEnabled());
    EXPECT_FALSE(m_pView->m_editShare->isEnabled());
    EXPECT_TRUE(m_pView->m_btnSave->isEnabled());
    EXPECT_TRUE(m_pView->m_btnChoose->isEnabled());
    EXPECT_TRUE(m_pView->m_editFolder->isEnabled());

    // A locked rescan button does nothing.
    m_ports = {L"ttyACM0"};
    QTest::mouseClick(m_pView->m_btnScan, Qt::LeftButton);
    EXPECT_EQ(PortEntries(), QStringList({"ttyUSB0"}));

    m_pDoc->m_bConnected = 0;
    m_pDoc->UpdateAllViews(nullptr, HINT_CONNECTION_CHANGED);
    EXPECT_TRUE(m_pView->m_cbPort->isEnabled());
    EXPECT_TRUE(m_pView->m_cbBaud->isEnabled());
    EXPECT_TRUE(m_pView->m_btnScan->isEnabled());
    EXPECT_TRUE(m_pView->m_editCorrections->isEnabled());
    EXPECT_TRUE(m_pView->m_btnChooseStream->isEnabled());
    EXPECT_TRUE(m_pView->m_editShare->isEnabled());
}

TEST_F(SetupViewTest, ChooseIsLockedWhileRecordingButTheFolderFieldIsNot)
{
    Start(AppSettings{});
    m_picked = QStringLiteral("/somewhere/else");

    m_pDoc->m_bRecording = 1;
    m_pDoc->UpdateAllViews(nullptr, HINT_RECORDING_CHANGED);
    EXPECT_FALSE(m_pView->m_btnChoose->isEnabled());
    EXPECT_TRUE(m_pView->m_cbPort->isEnabled());
    EXPECT_TRUE(m_pView->m_btnScan->isEnabled());
    QTest::mouseClick(m_pView->m_btnChoose, Qt::LeftButton);
    EXPECT_EQ(m_nPickerCalls, 0);

    // Typing in the field still reaches the document at once, for the next recording.
    m_pView->m_editFolder->clear();
    QTest::keyClicks(m_pView->m_editFolder, "/next");
    EXPECT_EQ(m_pDoc->m_strSaveFolder, L"/next");

    m_pDoc->m_bRecording = 0;
    m_pDoc->UpdateAllViews(nullptr, HINT_RECORDING_CHANGED);
    EXPECT_TRUE(m_pView->m_btnChoose->isEnabled());
}

TEST_F(SetupViewTest, OtherHintsChangeNothing)
{
    Start(AppSettings{});
    m_pDoc->m_bConnected = 1;
    m_pDoc->m_bRecording = 1;
    m_pDoc->UpdateAllViews(nullptr, HINT_GPS_DATA);
    m_pDoc->UpdateAllViews(nullptr, 0);
    EXPECT_TRUE(m_pView->m_cbPort->isEnabled());
    EXPECT_TRUE(m_pView->m_btnChoose->isEnabled());
}

TEST_F(SetupViewTest, HintsFromADocumentOfAnotherKindAreIgnored)
{
    Start(AppSettings{});
    CDocument other;
    other.AddView(m_pView);
    other.UpdateAllViews(nullptr, HINT_CONNECTION_CHANGED);
    EXPECT_TRUE(m_pView->m_cbPort->isEnabled());
    // Folder choices are not passed on either.
    m_pDoc->m_strSaveFolder = L"/kept";
    m_pView->m_editFolder->setText(QStringLiteral("/typed"));
    EXPECT_EQ(m_pDoc->m_strSaveFolder, L"/kept");
    other.RemoveView(m_pView);
}

// ---- Folder and Save -------------------------------------------------------------------------

TEST_F(SetupViewTest, ChoosingAFolderWithoutSaveChangesTheDocumentOnly)
{
    Start(Settings(L"", L"4800", L"/old"));
    m_picked = QStringLiteral("/media/card/tracks");
    QTest::mouseClick(m_pView->m_btnChoose, Qt::LeftButton);

    EXPECT_EQ(m_nPickerCalls, 1);
    EXPECT_EQ(m_pPickerOwner, m_pFrame.get());
    EXPECT_EQ(FolderField(), "/media/card/tracks");
    EXPECT_EQ(m_pView->m_strFolder, L"/media/card/tracks");
    EXPECT_EQ(m_pDoc->m_strSaveFolder, L"/media/card/tracks");
    EXPECT_EQ(m_settings.saveFolder, L"/old");
}

TEST_F(SetupViewTest, CancellingTheFolderPickerChangesNothing)
{
    Start(Settings(L"", L"4800", L"/old"));
    m_picked = std::nullopt;
    QTest::mouseClick(m_pView->m_btnChoose, Qt::LeftButton);
    EXPECT_EQ(m_nPickerCalls, 1);
    EXPECT_EQ(FolderField(), "/old");
    EXPECT_EQ(m_pDoc->m_strSaveFolder, L"/old");
}

TEST_F(SetupViewTest, SaveStoresWhatTheControlsShowThenHasItKept)
{
    m_ports = {L"ttyUSB0", L"ttyS0"};
    Start(Settings(L"ttyUSB0", L"4800", L"/old"));

    QTest::keyClick(m_pView->m_cbBaud, Qt::Key_Down);
    m_picked = QStringLiteral("/new/folder");
    QTest::mouseClick(m_pView->m_btnChoose, Qt::LeftButton);
    // Choosing alone keeps nothing.
    EXPECT_TRUE(m_kept.empty());
    QTest::mouseClick(m_pView->m_btnSave, Qt::LeftButton);

    EXPECT_EQ(m_settings.port, L"ttyUSB0");
    EXPECT_EQ(m_settings.baudRate, L"9600");
    EXPECT_EQ(m_settings.saveFolder, L"/new/folder");
    // Kept once, with the new choices already in the settings.
    ASSERT_EQ(m_kept.size(), 1u);
    EXPECT_EQ(m_kept[0].baudRate, L"9600");
    EXPECT_EQ(m_kept[0].saveFolder, L"/new/folder");
}

TEST_F(SetupViewTest, SaveAfterAFruitlessRescanStoresTheShownPortNotTheFramesPort)
{
    m_ports = {L"ttyUSB0", L"ttyS0"};
    m_receiver = L"ttyUSB0";
    Start(AppSettings{});
    ASSERT_EQ(m_pFrame->GetPortName(), L"ttyUSB0");

    m_receiver = L"";
    QTest::mouseClick(m_pView->m_btnScan, Qt::LeftButton);
    QTest::mouseClick(m_pView->m_btnSave, Qt::LeftButton);

    EXPECT_EQ(m_pFrame->GetPortName(), L"ttyUSB0");
    EXPECT_EQ(m_settings.port, L"ttyS0");
    EXPECT_EQ(m_settings.baudRate, L"4800");
}

// ---- Device paths ----------------------------------------------------------------------------

TEST_F(SetupViewTest, TypedDevicePathIsPassedOnWithEnterAndSaved)
{
    m_ports = {L"ttyUSB0", L"ttyS0"};
    Start(AppSettings{});
    ASSERT_TRUE(m_pView->m_cbPort->isEditable());

    PortField()->selectAll();
    QTest::keyClicks(PortField(), "/dev/pts/3");
    QTest::keyClick(PortField(), Qt::Key_Return);

    EXPECT_EQ(m_pFrame->GetPortName(), L"/dev/pts/3");
    EXPECT_EQ(SelectedPort(), "/dev/pts/3");
    EXPECT_EQ(PortEntries(), QStringList({"/dev/pts/3", "ttyS0", "ttyUSB0"}));

    QTest::mouseClick(m_pView->m_btnSave, Qt::LeftButton);
    EXPECT_EQ(m_settings.port, L"/dev/pts/3");
}

TEST_F(SetupViewTest, TypedNetworkSourcesArePassedOnAndSavedAndMalformedOnesDropped)
{
    const struct
    {
        const char* typed;
        const char* selected; // what the frame and the settings then hold
    } rows[] = {
        {"gpsd://localhost", "gpsd://localhost"},
        {"tcp://192.168.4.1:11123", "tcp://192.168.4.1:11123"},
        {"udp://:10110", "udp://:10110"},
        {"  udp://10110  ", "udp://10110"},
        {"tcp://192.168.4.1", "ttyUSB0"}, // no port: not a source
        {"gpsd://[::1", "ttyUSB0"},
        {"http://localhost:2947", "ttyUSB0"},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.typed);
        Rebuild();
        m_ports = {L"ttyUSB0"};
        m_receiver = L"ttyUSB0";
        Start(AppSettings{});
        PortField()->selectAll();
        QTest::keyClicks(PortField(), row.typed);
        QTest::keyClick(PortField(), Qt::Key_Return);
        EXPECT_EQ(SelectedPort(), row.selected);
        EXPECT_EQ(m_pFrame->GetPortName(), QString(row.selected).toStdWString());
        QTest::mouseClick(m_pView->m_btnSave, Qt::LeftButton);
        EXPECT_EQ(m_settings.port, QString(row.selected).toStdWString());
    }
}

TEST_F(SetupViewTest, TypedDevicePathIsTakenWhenTheFieldIsLeft)
{
    m_ports = {L"ttyUSB0"};
    Start(AppSettings{});
    ShowActive();

    PortField()->setFocus(Qt::MouseFocusReason);
    PortField()->selectAll();
    QTest::keyClicks(PortField(), "/tmp/gps");
    // Clicking Save takes the focus from the field first.
    QTest::mouseClick(m_pView->m_btnSave, Qt::LeftButton);

    EXPECT_EQ(m_pFrame->GetPortName(), L"/tmp/gps");
    EXPECT_EQ(m_settings.port, L"/tmp/gps");
}

TEST_F(SetupViewTest, TypedEntryNameSelectsThatEntryAndAnythingElseIsDropped)
{
    m_ports = {L"ttyUSB0", L"ttyS0"};
    Start(AppSettings{});

    PortField()->selectAll();
    QTest::keyClicks(PortField(), "ttyusb0");
    QTest::keyClick(PortField(), Qt::Key_Return);
    EXPECT_EQ(SelectedPort(), "ttyUSB0");
    EXPECT_EQ(m_pFrame->GetPortName(), L"ttyUSB0");

    PortField()->selectAll();
    QTest::keyClicks(PortField(), "nonsense");
    QTest::keyClick(PortField(), Qt::Key_Return);
    EXPECT_EQ(PortField()->text(), "ttyUSB0");
    EXPECT_EQ(m_pFrame->GetPortName(), L"ttyUSB0");
    EXPECT_EQ(PortEntries(), QStringList({"ttyS0", "ttyUSB0"}));
}

TEST_F(SetupViewTest, SettingsPortThatIsAPathOrASourceIsShownAtStartUp)
{
    struct Row
    {
        const char* what;
        std::vector<std::wstring> ports;
        QStringList entries;
        std::wstring saved = L"/dev/rfcomm0";
    };
    const Row rows[] = {
        {"added to the list", {L"ttyUSB0", L"ttyS0"}, {"/dev/rfcomm0", "ttyS0", "ttyUSB0"}},
        {"added to an empty list", {}, {"/dev/rfcomm0"}},
        {"a gpsd source", {L"ttyUSB0"}, {"gpsd://localhost:2947", "ttyUSB0"}, L"gpsd://localhost:2947"},
        {"a udp source", {L"ttyUSB0"}, {"ttyUSB0", "udp://:10110"}, L"udp://:10110"},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        Rebuild();
        m_ports = row.ports;
        m_receiver = L"ttyUSB0";
        Start(Settings(row.saved, L"4800", L""));
        const QString saved = QString::fromStdWString(row.saved);
        EXPECT_EQ(PortEntries(), row.entries);
        EXPECT_EQ(SelectedPort(), saved);
        EXPECT_EQ(PortField()->text(), saved);
        EXPECT_EQ(m_pFrame->GetPortName(), row.saved);
    }
}

// ---- Stable names and hot-plug -----------------------------------------------------------------

namespace
{
const wchar_t* const kUbloxById = L"/dev/serial/by-id/usb-u-blox_AG_-_www.u-blox.com_u-blox_7_-_GPS_GNSS_Receiver-if00";
const wchar_t* const kPl2303ById = L"/dev/serial/by-id/usb-Prolific_Technology_Inc._USB-Serial_Controller-if00-port0";
} // namespace

TEST_F(SetupViewTest, EntriesShowTheirLabelAndHandOnTheStableName)
{
    m_portInfos = {Port(kUbloxById, L"ttyACM0", L"u-blox 7 GNSS receiver (ttyACM0)", true),
                   Port(kPl2303ById, L"ttyUSB0", L"Prolific USB-to-Serial Comm Port (ttyUSB0)", true),
                   Port(L"ttyS0", L"ttyS0", L"ttyS0")};
    m_receiver = kUbloxById;
    Start(AppSettings{});
    EXPECT_EQ(PortEntries(), QStringList({"Prolific USB-to-Serial Comm Port (ttyUSB0)", "ttyS0",
                                          "u-blox 7 GNSS receiver (ttyACM0)"}));
    EXPECT_EQ(m_pView->SelectedPortLabel(), "u-blox 7 GNSS receiver (ttyACM0)");
    EXPECT_EQ(PortField()->text(), "u-blox 7 GNSS receiver (ttyACM0)");
    EXPECT_EQ(m_pFrame->GetPortName(), kUbloxById);
    // Leaving the field with the label in it is no new choice.
    m_pFrame->SetPortName(L"(before)");
    emit PortField()->editingFinished();
    EXPECT_EQ(m_pFrame->GetPortName(), L"(before)");

    m_pView->OnSave();
    EXPECT_EQ(m_settings.port, kUbloxById);
}

// Settings written before the stable names hold the kernel name; they still find the device,
// which from then on goes by its stable name.
TEST_F(SetupViewTest, OldKernelNameSettingsSelectTheirDevice)
{
    struct Row
    {
        const char* what;
        std::wstring settingsPort;
        QString selected;
        std::wstring applied;
    };
    const Row rows[] = {
        {"kernel name of a labelled device", L"ttyUSB0", "Prolific USB-to-Serial Comm Port (ttyUSB0)", kPl2303ById},
        {"letter case ignored", L"TTYACM0", "u-blox 7 GNSS receiver (ttyACM0)", kUbloxById},
        {"a plain port", L"ttyS0", "ttyS0", L"ttyS0"},
        {"the stable name itself", kPl2303ById, "Prolific USB-to-Serial Comm Port (ttyUSB0)", kPl2303ById},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        Rebuild();
        m_portInfos = {Port(kUbloxById, L"ttyACM0", L"u-blox 7 GNSS receiver (ttyACM0)", true),
                       Port(kPl2303ById, L"ttyUSB0", L"Prolific USB-to-Serial Comm Port (ttyUSB0)", true),
                       Port(L"ttyS0", L"ttyS0", L"ttyS0")};
        Start(Settings(row.settingsPort, L"4800", L""));
        EXPECT_EQ(m_pView->SelectedPortLabel(), row.selected);
        EXPECT_EQ(m_pFrame->GetPortName(), row.applied);
        m_pView->OnSave();
        EXPECT_EQ(m_settings.port, row.applied);
    }
}

// One burst of device events after another, each row what the list then holds and shows.
struct HotPlugStep
{
    const char* what;
    std::vector<PortInfo> ports;
    std::wstring receiver;
    QString selectedLabel;
    std::wstring framePort;
};

class SetupViewHotPlugTest : public SetupViewTest
{
protected:
    void StartWatched(const AppSettings& settings)
    {
        m_makeWatcher = [this] {
            auto watcher = std::make_unique<FakePortWatcher>();
            m_pWatcher = watcher.get();
            return watcher;
        };
        Start(settings);
        ASSERT_NE(m_pWatcher, nullptr);
    }

    void Run(const std::vector<HotPlugStep>& steps)
    {
        for (const HotPlugStep& step : steps)
        {
            SCOPED_TRACE(step.what);
            m_portInfos = step.ports;
            m_receiver = step.receiver;
            m_pWatcher->Fire();
            // The list is refilled once the burst settles; the entries say when.
            QTRY_VERIFY_WITH_TIMEOUT(Labels() == ExpectedLabels(step.ports), 5000);
            EXPECT_EQ(m_pView->SelectedPortLabel(), step.selectedLabel);
            EXPECT_EQ(m_pFrame->GetPortName(), step.framePort);
        }
    }

    QStringList Labels() const { return PortEntries(); }
    static QStringList ExpectedLabels(const std::vector<PortInfo>& ports)
    {
        QStringList labels;
        for (const PortInfo& port : ports)
            labels << QString::fromStdWString(port.label);
        labels.sort(Qt::CaseInsensitive);
        return labels;
    }

    FakePortWatcher* m_pWatcher = nullptr;
};

TEST_F(SetupViewHotPlugTest, AReceiverThatAppearsWhileNoneIsChosenIsSelected)
{
    StartWatched(AppSettings{});
    const PortInfo ublox = Port(kUbloxById, L"ttyACM0", L"u-blox 7 GNSS receiver (ttyACM0)", true);
    const PortInfo ublox1 = Port(kUbloxById, L"ttyACM1", L"u-blox 7 GNSS receiver (ttyACM1)", true);
    const PortInfo acm0 = Port(L"ttyACM0", L"ttyACM0", L"ttyACM0");
    const PortInfo serial = Port(L"ttyS0", L"ttyS0", L"ttyS0");
    Run({
        // Start-up handed on the empty list's empty name.
        {"a plain port appears: shown, not chosen", {serial}, L"", "ttyS0", L""},
        // udev makes the node first and the by-id link a moment later.
        {"the receiver's node", {acm0, serial}, L"ttyACM0", "ttyACM0", L"ttyACM0"},
        {"its stable name follows", {ublox, serial}, kUbloxById, "u-blox 7 GNSS receiver (ttyACM0)", kUbloxById},
        {"unplugged", {serial}, L"", "ttyS0", kUbloxById},
        {"back under another number", {ublox1, serial}, kUbloxById, "u-blox 7 GNSS receiver (ttyACM1)", kUbloxById},
    });
}

TEST_F(SetupViewHotPlugTest, APortTheUserChoseStaysChosen)
{
    m_ports = {L"ttyS0", L"ttyUSB3"};
    StartWatched(AppSettings{});
    m_pView->m_cbPort->setCurrentIndex(1);
    emit m_pView->m_cbPort->activated(1);
    ASSERT_EQ(m_pFrame->GetPortName(), L"ttyUSB3");
    m_ports.clear();
    const PortInfo serial = Port(L"ttyS0", L"ttyS0", L"ttyS0");
    const PortInfo usb3 = Port(L"ttyUSB3", L"ttyUSB3", L"ttyUSB3");
    const PortInfo ublox = Port(kUbloxById, L"ttyACM0", L"u-blox 7 GNSS receiver (ttyACM0)", true);
    Run({
        {"a receiver appears beside it", {serial, usb3, ublox}, kUbloxById, "ttyUSB3", L"ttyUSB3"},
        {"the chosen port goes", {serial, ublox}, kUbloxById, "ttyS0", L"ttyUSB3"},
        {"and comes back", {serial, usb3, ublox}, kUbloxById, "ttyUSB3", L"ttyUSB3"},
    });
}

TEST_F(SetupViewHotPlugTest, WhileConnectedAnAppearingReceiverIsNotSelected)
{
    m_ports = {L"ttyS0"};
    StartWatched(AppSettings{});
    ASSERT_EQ(m_pFrame->GetPortName(), L"ttyS0");
    m_pDoc->m_bConnected = 1;
    m_pDoc->UpdateAllViews(nullptr, HINT_CONNECTION_CHANGED);
    m_ports.clear();
    const PortInfo serial = Port(L"ttyS0", L"ttyS0", L"ttyS0");
    const PortInfo ublox = Port(kUbloxById, L"ttyACM0", L"u-blox 7 GNSS receiver (ttyACM0)", true);
    Run({{"a receiver appears", {serial, ublox}, kUbloxById, "ttyS0", L"ttyS0"}});
    m_pDoc->m_bConnected = 0;
    m_pDoc->UpdateAllViews(nullptr, HINT_CONNECTION_CHANGED);
    Run({{"another one after the disconnect",
          {serial, ublox, Port(kPl2303ById, L"ttyUSB0", L"Prolific USB-to-Serial Comm Port (ttyUSB0)", true)},
          kPl2303ById, "Prolific USB-to-Serial Comm Port (ttyUSB0)", kPl2303ById}});
}

TEST_F(SetupViewHotPlugTest, ATypedPathSurvivesOtherDevicesComingAndGoing)
{
    m_ports = {L"ttyS0"};
    StartWatched(AppSettings{});
    PortField()->selectAll();
    QTest::keyClicks(PortField(), QStringLiteral("/dev/pts/7"));
    QTest::keyClick(PortField(), Qt::Key_Return);
    ASSERT_EQ(m_pFrame->GetPortName(), L"/dev/pts/7");
    m_ports.clear();
    const PortInfo serial = Port(L"ttyS0", L"ttyS0", L"ttyS0");
    const PortInfo usb0 = Port(L"ttyUSB0", L"ttyUSB0", L"ttyUSB0");
    m_portInfos = {serial, usb0};
    m_pWatcher->Fire();
    QTRY_COMPARE_WITH_TIMEOUT(PortEntries(), QStringList({"/dev/pts/7", "ttyS0", "ttyUSB0"}), 5000);
    EXPECT_EQ(SelectedPort(), "/dev/pts/7");
    EXPECT_EQ(m_pFrame->GetPortName(), L"/dev/pts/7");
}

// The real watcher on a real folder: a link to a pseudo-terminal appears in the published-ports
// folder, as the simulator makes it, and the list shows it by itself.
TEST_F(SetupViewTest, ALinkAppearingInTheWatchedFolderIsListedByItself)
{
    TempFolder folder;
    ASSERT_FALSE(folder.Path().empty());
    const std::string ports = (folder.Path() / "orvane" / "ports").string();
    Destroy();
    Build();
    m_pView->SetPortSource({[ports](const PortInfoSink& sink) {
                                EnumeratePublishedPortsAt(ports, [&](const std::wstring& path) {
                                    sink({path, L"", path, false});
                                });
                            },
                            [](std::wstring& out) {
                                out.clear();
                                return true;
                            },
                            [ports]() -> std::unique_ptr<IPortWatcher> {
                                return std::make_unique<CInotifyPortWatcher>(std::vector<std::string>{ports});
                            }});
    Start(AppSettings{});
    ASSERT_EQ(PortEntries(), QStringList());

    PseudoTerminal pty;
    ASSERT_TRUE(pty.IsValid());
    // The folder does not exist yet: its parent is watched until it does.
    std::filesystem::create_directories(ports);
    const std::string link = ports + "/simulated-receiver";
    QElapsedTimer clock;
    clock.start();
    std::filesystem::create_symlink(pty.SlavePath(), link);
    QTRY_COMPARE_WITH_TIMEOUT(PortEntries(), QStringList({QString::fromStdString(link)}), 10000);
    const qint64 listedMs = clock.elapsed();
    std::cout << "[ figure ] link to list: " << listedMs << " ms (settle time " << CSetupView::kHotPlugSettleMs
              << " ms)" << std::endl;
    RecordProperty("LinkToListMs", static_cast<int>(listedMs));

    std::filesystem::remove(link);
    QTRY_COMPARE_WITH_TIMEOUT(PortEntries(), QStringList(), 10000);
}

// The frame found the receiver at another rate: the form shows it, the settings wait for Save.
TEST_F(SetupViewTest, ADetectedRateIsShownAndSavedOnlyOnSave)
{
    struct Row
    {
        int toRate;
        QString shown;
    };
    const Row rows[] = {{38400, "38400"}, {14400, "14400"}, {1200, "1200"}, {0, "9600"}, {31250, "9600"}};
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.toRate);
        Rebuild();
        m_ports = {L"ttyUSB0"};
        Start(Settings(L"ttyUSB0", L"9600", L""));
        BaudDetectedHint hint{9600, row.toRate};
        m_pDoc->UpdateAllViews(nullptr, HINT_BAUD_DETECTED, &hint);
        EXPECT_EQ(m_pView->m_cbBaud->currentText(), row.shown);
        EXPECT_EQ(m_pView->m_nBaudIndex, m_pView->m_cbBaud->currentIndex());
        EXPECT_EQ(m_settings.baudRate, L"9600");
        m_pView->OnSave();
        EXPECT_EQ(m_settings.baudRate, row.shown.toStdWString());
    }
}

// ---- Without a main window or application ----------------------------------------------------

TEST_F(SetupViewTest, WithoutAMainWindowNothingIsPassedOnButTheFolderIs)
{
    m_app.m_pMainWnd = nullptr;
    m_ports = {L"ttyUSB0"};
    m_receiver = L"ttyUSB0";
    Start(Settings(L"ttyUSB0", L"115200", L"/data"));
    EXPECT_EQ(m_pFrame->GetPortName(), L"(untouched)");
    EXPECT_EQ(m_pFrame->GetBaudRate(), 9600);
    EXPECT_EQ(m_pDoc->m_strSaveFolder, L"/data");
    EXPECT_EQ(m_pView->m_cbBaud->currentText(), "115200");
}

TEST(SetupViewAlone, WorksWithoutAnApplicationObject)
{
    ASSERT_EQ(AfxGetApp(), nullptr);
    COrvaneDoc doc;
    CSetupView view;
    view.SetPortSource({[](const PortInfoSink& sink) { sink({L"ttyUSB0", L"ttyUSB0", L"ttyUSB0", false}); },
                        [](std::wstring&) { return false; }, nullptr});
    doc.AddView(&view);
    view.OnInitialUpdate();
    EXPECT_EQ(view.SelectedPortName(), "ttyUSB0");
    EXPECT_EQ(view.m_cbBaud->currentText(), "4800");
    view.OnSave();
    view.m_cbBaud->setCurrentIndex(5);
    view.ApplyBaudSelection();
    EXPECT_EQ(view.m_nBaudIndex, 5);
}

// ---- The form on screen ----------------------------------------------------------------------

// ---- Corrections and share ------------------------------------------------------------------

TEST_F(SetupViewTest, CorrectionsPasswordIsShownMaskedAndBothValuesRoundTripThroughTheSettingsFile)
{
    const std::wstring address = L"ntrip://surveyor:s3cr%40t@caster.example:2102/BNDM";
    const QString masked = QString::fromUtf8("ntrip://surveyor:\u2022\u2022\u2022@caster.example:2102/BNDM");
    AppSettings settings = Settings(L"ttyUSB0", L"4800", L"/tmp");
    settings.corrections = address;
    settings.share = L"127.0.0.1:10110";
    m_ports = {L"ttyUSB0"};
    Start(settings);

    EXPECT_EQ(m_pView->m_editCorrections->text(), masked);
    EXPECT_EQ(m_pView->m_editShare->text(), "127.0.0.1:10110");
    EXPECT_EQ(m_pFrame->GetCorrections(), address);
    EXPECT_EQ(m_pFrame->GetShare(), L"127.0.0.1:10110");

    // The user changes the mountpoint in the masked text: the password stays the real one.
    m_pView->m_editCorrections->setText(QString(masked).replace("BNDM", "ZZZ0"));
    emit m_pView->m_editCorrections->editingFinished();
    const std::wstring changed = L"ntrip://surveyor:s3cr%40t@caster.example:2102/ZZZ0";
    EXPECT_EQ(m_pFrame->GetCorrections(), changed);
    EXPECT_EQ(m_pView->m_editCorrections->text(), QString(masked).replace("BNDM", "ZZZ0"));
    m_pView->m_editShare->setText(" 0.0.0.0:2948 ");
    emit m_pView->m_editShare->editingFinished();
    EXPECT_EQ(m_pFrame->GetShare(), L"0.0.0.0:2948");

    m_pView->OnSave();
    ASSERT_EQ(m_kept.size(), 1u);
    EXPECT_EQ(m_kept.back().corrections, changed);
    EXPECT_EQ(m_kept.back().share, L"0.0.0.0:2948");
    const std::wstring path = (m_home.path() + "/Saved.xml").toStdWString();
    ASSERT_TRUE(SaveSettings(m_settings, path));
    AppSettings loaded;
    ASSERT_TRUE(LoadSettings(path, loaded));

    // A new start from the file shows the same, masked.
    Rebuild();
    Start(loaded);
    EXPECT_EQ(m_pView->m_editCorrections->text(), QString(masked).replace("BNDM", "ZZZ0"));
    EXPECT_EQ(m_pFrame->GetCorrections(), changed);
    EXPECT_EQ(m_pFrame->GetShare(), L"0.0.0.0:2948");

    // A password typed in clear is masked once the field is left; an empty field is no caster.
    m_pView->m_editCorrections->setText("ntrip://me:fresh@10.0.0.2/RTCM3");
    emit m_pView->m_editCorrections->editingFinished();
    EXPECT_EQ(m_pView->m_editCorrections->text(), QString::fromUtf8("ntrip://me:\u2022\u2022\u2022@10.0.0.2/RTCM3"));
    EXPECT_EQ(m_pFrame->GetCorrections(), L"ntrip://me:fresh@10.0.0.2/RTCM3");
    m_pView->m_editCorrections->clear();
    emit m_pView->m_editCorrections->editingFinished();
    EXPECT_EQ(m_pFrame->GetCorrections(), L"");
}

TEST_F(SetupViewTest, ChooseAsksForTheCastersStreamsAndPutsTheOnePickedInTheField)
{
    std::vector<NtripCaster> asked;
    std::optional<std::string> answer = "NEAR0";
    m_pFrame->SetMountpointChooser([&](QWidget*, const NtripCaster& caster, std::optional<GeoPosition>) {
        asked.push_back(caster);
        return answer;
    });
    AppSettings settings;
    settings.corrections = L"ntrip://u:pw@caster.example";
    m_ports = {L"ttyUSB0"};
    Start(settings);

    m_pView->m_btnChooseStream->click();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].host, "caster.example");
    EXPECT_EQ(asked[0].user, "u");
    EXPECT_EQ(asked[0].password, "pw");
    EXPECT_EQ(m_pFrame->GetCorrections(), L"ntrip://u:pw@caster.example/NEAR0");
    EXPECT_EQ(m_pView->m_editCorrections->text(), QString::fromUtf8("ntrip://u:\u2022\u2022\u2022@caster.example/NEAR0"));

    // Another stream replaces the mountpoint; a cancelled list changes nothing.
    answer = "FAR1";
    m_pView->m_btnChooseStream->click();
    EXPECT_EQ(m_pFrame->GetCorrections(), L"ntrip://u:pw@caster.example/FAR1");
    answer.reset();
    m_pView->m_btnChooseStream->click();
    EXPECT_EQ(m_pFrame->GetCorrections(), L"ntrip://u:pw@caster.example/FAR1");
    EXPECT_EQ(m_settings.corrections, L"ntrip://u:pw@caster.example");

    // What is no caster's address is said, and nobody is asked.
    std::vector<std::wstring> messages;
    const MessageBoxHandler previous =
        SetMessageBoxHandler([&](const std::wstring& text, const std::wstring&, MbIcon) { messages.push_back(text); });
    m_pView->m_editCorrections->setText("http://caster.example/X");
    m_pView->m_btnChooseStream->click();
    SetMessageBoxHandler(previous);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find(L"ntrip://"), std::wstring::npos);
    EXPECT_EQ(asked.size(), 3u);
}

TEST_F(SetupViewTest, FormFitsTheTabPageWithImageButtonsOfTheirPixelSizes)
{
    m_ports = {L"ttyUSB0"};
    Start(AppSettings{});
    ShowActive();

    const QRect page = m_pView->rect();
    ASSERT_GE(page.width(), 390);
    ASSERT_GE(page.height(), 200);
    EXPECT_EQ(m_pView->m_btnScan->size(), QSize(141, 28));
    EXPECT_EQ(m_pView->m_btnChoose->size(), QSize(96, 28));
    EXPECT_EQ(m_pView->m_btnSave->size(), QSize(96, 28));
    for (CImageButton* button : {m_pView->m_btnScan, m_pView->m_btnChoose, m_pView->m_btnSave})
    {
        EXPECT_TRUE(button->text().isEmpty());
        EXPECT_FALSE(button->NormalImage().isNull());
        EXPECT_FALSE(button->HotImage().isNull());
    }
    EXPECT_EQ(m_pView->m_btnScan->accessibleName(), "Scan Com Port");

    // Nothing cut off, nothing overlapping.
    const QList<QWidget*> children = m_pView->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_EQ(children.size(), 14);
    for (QWidget* child : children)
    {
        SCOPED_TRACE(child->objectName().toStdString() + " " + child->property("text").toString().toStdString());
        EXPECT_TRUE(page.contains(child->geometry()));
        for (QWidget* other : children)
        {
            if (other != child)
            {
                EXPECT_FALSE(child->geometry().intersects(other->geometry()));
            }
        }
    }

    // Each row shares one centre line: label, field and the button's image.
    auto centre = [](const QWidget* w) { return w->geometry().center().y(); };
    EXPECT_EQ(centre(m_pView->m_lblPort), centre(m_pView->m_cbPort));
    EXPECT_EQ(centre(m_pView->m_cbPort), centre(m_pView->m_btnScan));
    EXPECT_EQ(centre(m_pView->m_cbBaud), centre(m_pView->m_btnSave));
    EXPECT_EQ(centre(m_pView->m_editFolder), centre(m_pView->m_btnChoose));
    EXPECT_EQ(centre(m_pView->m_editCorrections), centre(m_pView->m_btnChooseStream));
    EXPECT_EQ(m_pView->m_btnChooseStream->size(), QSize(96, 28));
    // Columns: fields start together, Scan and Save start together, Choose ends with Scan.
    EXPECT_EQ(m_pView->m_cbPort->x(), m_pView->m_cbBaud->x());
    EXPECT_EQ(m_pView->m_cbPort->x(), m_pView->m_editFolder->x());
    EXPECT_EQ(m_pView->m_cbPort->x(), m_pView->m_editCorrections->x());
    EXPECT_EQ(m_pView->m_cbPort->x(), m_pView->m_editShare->x());
    EXPECT_EQ(m_pView->m_btnChoose->geometry(), m_pView->m_btnChooseStream->geometry().translated(0, -36));
    // The view's real page under the status panel: from 478 to 700, less the tab bar.
    for (QWidget* child : children)
        EXPECT_LE(child->geometry().bottom(), 700 - 478 - m_pTabs->tabBar()->height()) << child->objectName().toStdString();
    EXPECT_EQ(m_pView->m_btnScan->x(), m_pView->m_btnSave->x());
    EXPECT_EQ(m_pView->m_btnScan->geometry().right(), m_pView->m_btnChoose->geometry().right());
}

TEST_F(SetupViewTest, PaintsWhiteWithBlackRightAlignedLabelsAndTheButtonImages)
{
    m_ports = {L"ttyUSB0", L"ttyS0"};
    Start(Settings(L"ttyUSB0", L"4800", L"/home/user/Documents"));
    ShowActive();

    const QImage shot = m_pView->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QString dir = qEnvironmentVariable("ORVANE_SCREENSHOT_DIR");
    if (!dir.isEmpty())
        m_pTabs->grab().save(dir + "/setup_view.png");

    EXPECT_EQ(shot.pixelColor(0, 0), QColor(Qt::white));
    EXPECT_EQ(shot.pixelColor(shot.width() - 1, shot.height() - 1), QColor(Qt::white));
    EXPECT_EQ(shot.pixelColor(shot.width() / 2, shot.height() - 20), QColor(Qt::white));

    // The labels' text ends at the same column, against the fields.
    std::vector<int> textRight;
    for (const QLabel* label : m_pView->findChildren<QLabel*>())
    {
        SCOPED_TRACE(label->text().toStdString());
        const QRect r = label->geometry();
        int left = shot.width();
        int right = -1;
        int darkest = 255;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
            {
                const int grey = qGray(shot.pixel(x, y));
                darkest = std::min(darkest, grey);
                if (grey < 128)
                {
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
            }
        EXPECT_LT(darkest, 60);
        EXPECT_EQ(shot.pixelColor(r.topLeft()), QColor(Qt::white));
        EXPECT_GE(right, r.right() - 3);
        // Not clipped on the left: whole text inside the label, a margin before it.
        EXPECT_LE(QFontMetrics(label->font()).horizontalAdvance(label->text()), r.width() - 4);
        EXPECT_GE(left, r.left() + 4);
        textRight.push_back(right);
    }
    ASSERT_EQ(textRight.size(), 5u);
    for (const int right : textRight)
        EXPECT_LE(std::abs(textRight[0] - right), 1);

    // The buttons' normal images, unscaled, centred in their 28-pixel height.
    for (CImageButton* button : {m_pView->m_btnScan, m_pView->m_btnChoose, m_pView->m_btnSave, m_pView->m_btnChooseStream})
    {
        const QImage image = button->NormalImage().toImage().convertToFormat(QImage::Format_RGB32);
        EXPECT_EQ(shot.copy(QRect(button->pos() + QPoint(0, 2), image.size())), image);
    }
}

TEST_F(SetupViewTest, PointerOverAButtonShowsItsHighlightedImage)
{
    Start(AppSettings{});
    ShowActive();

    for (CImageButton* button : {m_pView->m_btnScan, m_pView->m_btnChoose, m_pView->m_btnSave})
    {
        QTest::mouseMove(button, QPoint(button->width() / 2, button->height() / 2));
        EXPECT_TRUE(QTest::qWaitFor([&] { return button->IsHighlighted(); }, 2000));
        const QImage hot = button->HotImage().toImage().convertToFormat(QImage::Format_RGB32);
        const QImage shot = m_pView->grab().toImage().convertToFormat(QImage::Format_RGB32);
        EXPECT_EQ(shot.copy(QRect(button->pos() + QPoint(0, 2), hot.size())), hot);
        const QString dir = qEnvironmentVariable("ORVANE_SCREENSHOT_DIR");
        if (!dir.isEmpty() && button == m_pView->m_btnScan)
            m_pTabs->grab().save(dir + "/setup_view_hover.png");
    }
    QTest::mouseMove(m_pView, QPoint(5, 200));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !m_pView->m_btnSave->IsHighlighted(); }, 2000));
}
