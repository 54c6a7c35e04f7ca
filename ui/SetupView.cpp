#include "ui/SetupView.h"

#include "framework/WinApp.h"
#include "framework/core/MessageBox.h"
#include "net/NtripProtocol.h"
#include "ui/ErrorMessages.h"
#include "util/WideText.h"
#include "recording/OrvaneDoc.h"
#include "session/BaudDetection.h"
#include "serial/BaudRates.h"
#include "ui/ImageButton.h"
#include "ui/MainFrame.h"
#include "ui/OrvaneView.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPaintEvent>
#include <QPainter>
#include <QSignalBlocker>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTimer>

#include <algorithm>

namespace
{
// The form is laid out in pixels from its dialog template (247 x 94 units of an 8-point dialog
// font), fitted to the 396-pixel page of the 400-pixel tab control: the image buttons keep
// their pixel sizes, so the columns move in rather than scale, with 8 pixels of margin either
// side. Each row is centred on one line; fields and the buttons' images are 24 pixels high,
// the buttons 28. The font has a pixel size for the same reason the layout has: a desktop
// with larger fonts must not push the labels out of their column.
constexpr int kFontPixels = 12;
constexpr int kLabelRight = 96;
constexpr int kFieldLeft = 102;
constexpr int kComboWidth = 137;
// Room for the list's frame, item margins and scroll bar beside the widest label.
constexpr int kPopupPadding = 40;
constexpr int kButtonLeft = 247;
constexpr int kRowPort = 24;
constexpr int kRowBaud = 60;
constexpr int kRowFolder = 107;
constexpr int kRowCorrections = 143;
constexpr int kRowShare = 175;
constexpr int kFieldHeight = 24;
constexpr int kButtonHeight = 28;
constexpr int kScanWidth = 141;
constexpr int kSmallButtonWidth = 96;
// Choose ends where Scan Com Port ends; the folder field fills the room before it.
constexpr int kChooseLeft = kButtonLeft + kScanWidth - kSmallButtonWidth;
constexpr int kFolderWidth = kChooseLeft - 8 - kFieldLeft;

// Before the first showing the buttons have the template's own size, 60 x 15 and 44 x 15
// units, with their top where the image button's will be: they grow without moving.
constexpr int kTemplateScanWidth = 105;
constexpr int kTemplateSmallWidth = 77;
constexpr int kTemplateButtonHeight = 24;

QRect RowRect(int left, int width, int row, int height)
{
    return QRect(left, row - height / 2, width, height);
}

QRect TemplateButtonRect(int left, int width, int row)
{
    return QRect(left, row - kButtonHeight / 2, width, kTemplateButtonHeight);
}

QLabel* MakeLabel(QWidget* pParent, const QString& text, int row)
{
    auto* pLabel = new QLabel(text, pParent);
    pLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Black on the form's white whatever the desktop's colours; no fill of its own.
    QPalette palette = pLabel->palette();
    palette.setColor(QPalette::WindowText, Qt::black);
    pLabel->setPalette(palette);
    pLabel->setAutoFillBackground(false);
    pLabel->setGeometry(RowRect(0, kLabelRight, row, kFieldHeight));
    return pLabel;
}

CImageButton* MakeButton(QWidget* pParent, const QString& caption, const QRect& rect)
{
    auto* pButton = new CImageButton(pParent);
    pButton->setText(caption);
    pButton->setAccessibleName(caption);
    pButton->setGeometry(rect);
    return pButton;
}

std::optional<QString> PickFolderWithDialog(QWidget* pOwner)
{
    const QString folder = QFileDialog::getExistingDirectory(pOwner);
    if (folder.isEmpty())
        return std::nullopt;
    return folder;
}

CMainFrame* MainFrame()
{
    CWinApp* pApp = AfxGetApp();
    return pApp ? dynamic_cast<CMainFrame*>(pApp->m_pMainWnd) : nullptr;
}

} // namespace

CSetupView::CSetupView(QWidget* pParent) : QWidget(pParent), m_pickFolder(PickFolderWithDialog)
{
    // paintEvent covers every pixel, so nothing is erased first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAutoFillBackground(false);
    QFont formFont = font();
    formFont.setPixelSize(kFontPixels);
    setFont(formFont);

    m_lblPort = MakeLabel(this, QStringLiteral("ComPort:"), kRowPort);
    MakeLabel(this, QStringLiteral("Baud Rate:"), kRowBaud);
    MakeLabel(this, QStringLiteral("Save Files to:"), kRowFolder);
    MakeLabel(this, QStringLiteral("Corrections:"), kRowCorrections);
    MakeLabel(this, QStringLiteral("Share:"), kRowShare);

    m_cbPort = new QComboBox(this);
    m_cbPort->setObjectName(QStringLiteral("cbPort"));
    m_cbPort->setGeometry(RowRect(kFieldLeft, kComboWidth, kRowPort, kFieldHeight));
    m_cbPort->setMaxVisibleItems(8);
#ifndef Q_OS_WIN
    // Pseudo-terminals, rfcomm binds and links made by other tools are missing from sysfs, and
    // receivers behind gpsd or on the network are no ports at all: these are typed.
    m_cbPort->setEditable(true);
    m_cbPort->setToolTip(QStringLiteral("A port, a device path, gpsd://HOST[:PORT], "
                                        "tcp://HOST:PORT or udp://[HOST][:PORT]"));
    m_cbPort->setInsertPolicy(QComboBox::NoInsert);
    m_cbPort->setCompleter(nullptr);
    connect(m_cbPort->lineEdit(), &QLineEdit::editingFinished, this, [this] { CommitTypedPort(); });
#endif
    connect(m_cbPort, &QComboBox::activated, this, [this](int index) { ChoosePort(index); });
    // The whole label and the port name behind it, when the field is too narrow for them.
    // The list moved by itself (keys, wheel): the port list follows, the choice unchanged.
    connect(m_cbPort, &QComboBox::currentIndexChanged, this, [this](int index) {
        m_portList.Select(index);
        ShowSelectedPortTip();
    });

    m_cbBaud = new QComboBox(this);
    m_cbBaud->setObjectName(QStringLiteral("cbBaud"));
    m_cbBaud->setGeometry(RowRect(kFieldLeft, kComboWidth, kRowBaud, kFieldHeight));
    m_cbBaud->setMaxVisibleItems(static_cast<int>(kBaudRates.size()));
    for (const int rate : kBaudRates)
        m_cbBaud->addItem(QString::number(rate));
    connect(m_cbBaud, &QComboBox::activated, this, [this] { ApplyBaudSelection(); });

    m_editFolder = new QLineEdit(this);
    m_editFolder->setObjectName(QStringLiteral("editFolder"));
    m_editFolder->setGeometry(RowRect(kFieldLeft, kFolderWidth, kRowFolder, kFieldHeight));
    connect(m_editFolder, &QLineEdit::textChanged, this, [this] { OnFolderChanged(); });

    m_editCorrections = new QLineEdit(this);
    m_editCorrections->setObjectName(QStringLiteral("editCorrections"));
    m_editCorrections->setGeometry(RowRect(kFieldLeft, kFolderWidth, kRowCorrections, kFieldHeight));
    m_editCorrections->setPlaceholderText(QStringLiteral("ntrip://user:password@host/MOUNT"));
    m_editCorrections->setToolTip(QStringLiteral("An NTRIP caster whose RTCM3 corrections go to the receiver:\n"
                                                 "ntrip://[user[:password]@]host[:port]/MOUNTPOINT"));
    connect(m_editCorrections, &QLineEdit::editingFinished, this, [this] { OnCorrectionsEdited(); });
    m_editShare = new QLineEdit(this);
    m_editShare->setObjectName(QStringLiteral("editShare"));
    m_editShare->setGeometry(RowRect(kFieldLeft, kFolderWidth, kRowShare, kFieldHeight));
    m_editShare->setPlaceholderText(QStringLiteral("127.0.0.1:10110"));
    m_editShare->setToolTip(QStringLiteral("Serves the receiver's NMEA to TCP clients at HOST:PORT; empty: off"));
    connect(m_editShare, &QLineEdit::editingFinished, this, [this] { OnShareEdited(); });

    m_btnScan = MakeButton(this, QStringLiteral("Scan Com Port"),
                           TemplateButtonRect(kButtonLeft, kTemplateScanWidth, kRowPort));
    m_btnScan->setObjectName(QStringLiteral("btnScan"));
    m_btnSave = MakeButton(this, QStringLiteral("Save"),
                           TemplateButtonRect(kButtonLeft, kTemplateSmallWidth, kRowBaud));
    m_btnSave->setObjectName(QStringLiteral("btnSave"));
    m_btnChoose = MakeButton(this, QStringLiteral("Choose..."),
                             TemplateButtonRect(kChooseLeft, kTemplateSmallWidth, kRowFolder));
    m_btnChoose->setObjectName(QStringLiteral("btnChoose"));
    connect(m_btnScan, &QAbstractButton::clicked, this, [this] { RescanPorts(); });
    connect(m_btnSave, &QAbstractButton::clicked, this, [this] { OnSave(); });
    connect(m_btnChoose, &QAbstractButton::clicked, this, [this] { OnChooseFolder(); });
    m_btnChooseStream = MakeButton(this, QStringLiteral("Choose..."),
                                   TemplateButtonRect(kChooseLeft, kTemplateSmallWidth, kRowCorrections));
    m_btnChooseStream->setObjectName(QStringLiteral("btnChooseStream"));
    m_btnChooseStream->setToolTip(QStringLiteral("Pick one of the caster's streams"));
    connect(m_btnChooseStream, &QAbstractButton::clicked, this, [this] { OnChooseStream(); });

    m_pRefreshTimer = new QTimer(this);
    m_pRefreshTimer->setSingleShot(true);
    m_pRefreshTimer->setInterval(kHotPlugSettleMs);
    connect(m_pRefreshTimer, &QTimer::timeout, this, [this] { RefreshPorts(); });

    // Tab order of the template: port, baud, scan, save, folder, choose.
    setTabOrder(m_cbPort, m_cbBaud);
    setTabOrder(m_cbBaud, m_btnScan);
    setTabOrder(m_btnScan, m_btnSave);
    setTabOrder(m_btnSave, m_editFolder);
    setTabOrder(m_editFolder, m_btnChoose);
    setTabOrder(m_btnChoose, m_editCorrections);
    setTabOrder(m_editCorrections, m_btnChooseStream);
    setTabOrder(m_btnChooseStream, m_editShare);
}

CSetupView::~CSetupView()
{
    // The notifier watches the watcher's descriptor: it goes first.
    delete m_pWatchNotifier;
}

void CSetupView::SetSettings(AppSettings& settings, SettingsKeeper keep)
{
    m_pSettings = &settings;
    m_keepSettings = std::move(keep);
}

void CSetupView::SetPortSource(PortSource source)
{
    m_portSource = std::move(source);
}

void CSetupView::SetFolderPicker(FolderPicker picker)
{
    m_pickFolder = std::move(picker);
}

void CSetupView::UpdateData(bool bSaveAndValidate)
{
    if (bSaveAndValidate)
    {
        m_nBaudIndex = m_cbBaud->currentIndex();
        m_strFolder = m_editFolder->text().toStdWString();
        return;
    }
    m_cbBaud->setCurrentIndex(m_nBaudIndex);
    const QString folder = QString::fromStdWString(m_strFolder);
    if (m_editFolder->text() != folder)
    {
        m_editFolder->setText(folder);
        // The start of the path shows, as in a Windows edit field, not its end.
        m_editFolder->setCursorPosition(0);
    }
}

void CSetupView::MakeImageButtons()
{
    struct Images
    {
        CImageButton* pButton;
        const char* normal;
        const char* hot;
        int width;
    };
    const Images buttons[] = {
        {m_btnScan, ":/images/btn_scan_332.png", ":/images/btn_scan_hot_333.png", kScanWidth},
        {m_btnChoose, ":/images/btn_choose_330.png", ":/images/btn_choose_hot_331.png", kSmallButtonWidth},
        {m_btnChooseStream, ":/images/btn_choose_330.png", ":/images/btn_choose_hot_331.png", kSmallButtonWidth},
        {m_btnSave, ":/images/btn_save_334.png", ":/images/btn_save_hot_335.png", kSmallButtonWidth},
    };
    for (const Images& b : buttons)
    {
        b.pButton->setText(QString());
        b.pButton->LoadImages(QString::fromLatin1(b.normal), QString::fromLatin1(b.hot));
        b.pButton->resize(b.width, kButtonHeight);
    }
}

void CSetupView::OnInitialUpdate()
{
    UpdateData(false);
    MakeImageButtons();
    RescanPorts();

    const AppSettings settings = m_pSettings ? *m_pSettings : AppSettings{};

    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!documents.isEmpty())
        m_strFolder = QDir::toNativeSeparators(documents).toStdWString();
    if (!settings.saveFolder.empty())
        m_strFolder = settings.saveFolder;

    UpdateData(false);

    if (auto* pDoc = dynamic_cast<COrvaneDoc*>(GetDocument()))
    {
        pDoc->m_strSaveFolder = m_strFolder;
        if (!documents.isEmpty())
            pDoc->m_strDefaultFolder = QDir::toNativeSeparators(documents).toStdWString();
    }

    m_portList.ChooseSaved(settings.port, m_cbPort->isEditable());
    ShowPorts();
    ApplyPortSelection();

    const int baudIndex = FindPrefix(m_cbBaud, QString::fromStdWString(settings.baudRate));
    if (baudIndex >= 0)
        m_cbBaud->setCurrentIndex(baudIndex);
    ApplyBaudSelection();

    m_strCorrections = settings.corrections;
    m_editShare->setText(QString::fromStdWString(settings.share));
    ShowCorrections();

    StartWatching();
}

void CSetupView::ShowCorrections()
{
    m_editCorrections->setText(QString::fromStdString(MaskedNtripAddress(ToUtf8(m_strCorrections))));
    m_editCorrections->setCursorPosition(0);
    if (CMainFrame* pFrame = MainFrame())
    {
        pFrame->SetCorrections(m_strCorrections);
        pFrame->SetShare(m_editShare->text().trimmed().toStdWString());
    }
}

void CSetupView::OnCorrectionsEdited()
{
    const std::string typed = m_editCorrections->text().trimmed().toStdString();
    m_strCorrections = FromUtf8(UnmaskedNtripAddress(typed, ToUtf8(m_strCorrections)));
    ShowCorrections();
}

void CSetupView::OnShareEdited()
{
    if (CMainFrame* pFrame = MainFrame())
        pFrame->SetShare(m_editShare->text().trimmed().toStdWString());
}

void CSetupView::OnChooseStream()
{
    OnCorrectionsEdited();
    const std::optional<NtripCaster> caster = ParseNtripAddress(ToUtf8(m_strCorrections));
    if (!caster)
    {
        ShowMessageBox(CorrectionsAddressInvalidText(), kErrorCaption, MbIcon::Error);
        return;
    }
    CMainFrame* pFrame = MainFrame();
    if (!pFrame)
        return;
    if (const std::optional<std::string> mountpoint = pFrame->ChooseMountpoint(*caster))
    {
        m_strCorrections = FromUtf8(WithMountpoint(ToUtf8(m_strCorrections), *mountpoint));
        ShowCorrections();
    }
}

void CSetupView::StartWatching()
{
    if (m_pWatcher || !m_portSource.watch)
        return;
    m_pWatcher = m_portSource.watch();
    if (!m_pWatcher || m_pWatcher->ReadableFd() < 0)
    {
        m_pWatcher.reset();
        return;
    }
    m_pWatchNotifier = new QSocketNotifier(m_pWatcher->ReadableFd(), QSocketNotifier::Read, this);
    connect(m_pWatchNotifier, &QSocketNotifier::activated, this, [this] { OnPortEvents(); });
}

void CSetupView::OnPortEvents()
{
    if (m_pWatcher && m_pWatcher->TakeChanges())
        m_pRefreshTimer->start();
}

void CSetupView::OnUpdate(CView* /*pSender*/, long lHint, const ViewHint& hint)
{
    const auto* pDoc = dynamic_cast<const COrvaneDoc*>(GetDocument());
    if (!pDoc)
        return;
    if (lHint == HINT_CONNECTION_CHANGED)
    {
        const bool bUnlocked = !pDoc->m_bConnected;
        m_cbPort->setEnabled(bUnlocked);
        m_cbBaud->setEnabled(bUnlocked);
        m_btnScan->setEnabled(bUnlocked);
        // Used at Connect: changed only while disconnected.
        m_editCorrections->setEnabled(bUnlocked);
        m_btnChooseStream->setEnabled(bUnlocked);
        m_editShare->setEnabled(bUnlocked);
    }
    else if (const auto* chosen = HintAs<std::wstring>(hint); lHint == HINT_CORRECTIONS_CHOSEN && chosen)
    {
        // A stream picked as Connect asked for one; the settings change only on Save.
        m_strCorrections = *chosen;
        ShowCorrections();
    }
    else if (lHint == HINT_RECORDING_CHANGED)
    {
        m_btnChoose->setEnabled(!pDoc->m_bRecording);
    }
    else if (const auto* detected = HintAs<BaudDetectedHint>(hint); lHint == HINT_BAUD_DETECTED && detected)
    {
        // The form shows the rate the frame now uses; the settings change only on Save.
        const int rate = detected->toRate;
        const auto found = std::ranges::find(kBaudRates, rate);
        if (found != kBaudRates.end())
        {
            m_cbBaud->setCurrentIndex(static_cast<int>(found - kBaudRates.begin()));
            UpdateData(true);
        }
    }
}

std::vector<PortInfo> CSetupView::ListPorts() const
{
    std::vector<PortInfo> ports;
    if (m_portSource.enumerate)
        m_portSource.enumerate([&ports](const PortInfo& port) { ports.push_back(port); });
    return ports;
}

std::wstring CSetupView::ReceiverPort() const
{
    std::wstring receiver;
    if (m_portSource.findReceiver && m_portSource.findReceiver(receiver))
        return receiver;
    return {};
}

void CSetupView::ShowPorts()
{
    {
        // The steps of refilling are no selections of the user's.
        const QSignalBlocker blocker(m_cbPort);
        QStringList labels;
        for (const CPortList::Entry& entry : m_portList.Entries())
            labels << QString::fromStdWString(entry.label);
        QStringList shown;
        for (int i = 0; i < m_cbPort->count(); ++i)
            shown << m_cbPort->itemText(i);
        if (labels != shown)
        {
            m_cbPort->clear();
            m_cbPort->addItems(labels);
            // Labels such as "u-blox 7 GNSS receiver (ttyACM0)" and long typed sources are wider
            // than the field: the open list grows to the longest, the field keeps its place.
            int width = kComboWidth;
            for (const QString& label : labels)
                width = std::max(width, m_cbPort->fontMetrics().horizontalAdvance(label) + kPopupPadding);
            m_cbPort->view()->setMinimumWidth(width);
        }
        m_cbPort->setCurrentIndex(m_portList.Selected());
    }
    ShowSelectedPortTip();
}

void CSetupView::ShowSelectedPortTip()
{
    // The whole label and the port name behind it, when the field is too narrow for them.
    const QString name = SelectedPortName();
    const QString label = SelectedPortLabel();
    m_cbPort->setToolTip(name == label ? label : label + QLatin1Char('\n') + name);
    // The start of a long label shows, the product, as the folder field shows its start.
    if (m_cbPort->lineEdit())
        m_cbPort->lineEdit()->setCursorPosition(0);
}

void CSetupView::RescanPorts()
{
    m_pRefreshTimer->stop();
    std::vector<PortInfo> ports = ListPorts();
    const bool bApply = m_portList.Rescan(ports, ReceiverPort());
    ShowPorts();
    if (bApply)
        ApplyPortSelection();
}

void CSetupView::RefreshPorts()
{
    std::vector<PortInfo> ports = ListPorts();
    // While connected the port in use is the choice, whatever the list's selection says.
    const auto* pDoc = dynamic_cast<const COrvaneDoc*>(GetDocument());
    const bool bApply = m_portList.Refresh(ports, ReceiverPort(), pDoc && pDoc->m_bConnected);
    ShowPorts();
    if (bApply)
        ApplyPortSelection();
}

void CSetupView::ChoosePort(int index)
{
    if (!m_portList.Choose(index))
        return;
    ShowPorts();
    ApplyPortSelection();
}

QString CSetupView::SelectedPortName() const
{
    return QString::fromStdWString(m_portList.SelectedName());
}

QString CSetupView::SelectedPortLabel() const
{
    return QString::fromStdWString(m_portList.SelectedLabel());
}

void CSetupView::ApplyPortSelection()
{
    // Like the folder field, a text longer than the field shows its start: the source's kind.
    if (m_cbPort->isEditable())
        m_cbPort->lineEdit()->setCursorPosition(0);
    if (CMainFrame* pFrame = MainFrame())
        pFrame->SetPortName(SelectedPortName().toStdWString());
}

void CSetupView::ApplyBaudSelection()
{
    UpdateData(true);
    CMainFrame* pFrame = MainFrame();
    if (pFrame && m_nBaudIndex >= 0 && m_nBaudIndex < static_cast<int>(kBaudRates.size()))
        pFrame->SetBaudRate(kBaudRates[m_nBaudIndex]);
}

void CSetupView::OnFolderChanged()
{
    UpdateData(true);
    if (auto* pDoc = dynamic_cast<COrvaneDoc*>(GetDocument()))
        pDoc->m_strSaveFolder = m_strFolder;
}

void CSetupView::OnChooseFolder()
{
    if (!m_pickFolder)
        return;
    CWinApp* pApp = AfxGetApp();
    const std::optional<QString> folder = m_pickFolder(pApp ? pApp->m_pMainWnd : nullptr);
    if (!folder || folder->isEmpty())
        return;
    m_strFolder = QDir::toNativeSeparators(*folder).toStdWString();
    UpdateData(false);
    if (auto* pDoc = dynamic_cast<COrvaneDoc*>(GetDocument()))
        pDoc->m_strSaveFolder = m_strFolder;
}

void CSetupView::OnSave()
{
    // A path still being typed counts as chosen once Save is pressed.
    CommitTypedPort();
    if (!m_pSettings)
        return;
    m_pSettings->port = SelectedPortName().toStdWString();
    m_pSettings->baudRate = m_cbBaud->currentText().toStdWString();
    m_pSettings->saveFolder = m_strFolder;
    OnCorrectionsEdited();
    OnShareEdited();
    m_pSettings->corrections = m_strCorrections;
    m_pSettings->share = m_editShare->text().trimmed().toStdWString();
    if (m_keepSettings)
        m_keepSettings();
}

int CSetupView::FindPrefix(const QComboBox* pCombo, const QString& prefix)
{
    if (prefix.isEmpty())
        return -1;
    for (int i = 0; i < pCombo->count(); ++i)
        if (pCombo->itemText(i).startsWith(prefix, Qt::CaseInsensitive))
            return i;
    return -1;
}

void CSetupView::CommitTypedPort()
{
    if (!m_cbPort->isEditable())
        return;
    const std::wstring typed = m_cbPort->lineEdit()->text().trimmed().toStdWString();
    switch (m_portList.Type(typed))
    {
    case CPortList::TypedOutcome::Unchanged:
        return;
    case CPortList::TypedOutcome::Dropped:
        // Not a port: the field shows the selected entry again.
        m_cbPort->lineEdit()->setText(SelectedPortLabel());
        return;
    case CPortList::TypedOutcome::Chosen:
        ShowPorts();
        ApplyPortSelection();
        return;
    }
}

void CSetupView::paintEvent(QPaintEvent* e)
{
    QPainter painter(this);
    painter.fillRect(e->rect(), Qt::white);
}
