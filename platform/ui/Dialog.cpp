/*
 * Builds dialogs from templates as Qt widgets and runs them modal or modeless. build() resolves
 * the template and makes either a child widget, framed or not, or an owned top-level window. It
 * registers the record, creates the controls, attaches up-down buddies and sends WM_INITDIALOG,
 * checking after each step that the window still exists. DoModal shows the window
 * application-modal and runs a nested QEventLoop until EndDialog, WM_DESTROY or the destructor
 * quits it. It then destroys the window and returns modalResult_. PreTranslateMessage turns
 * Escape, Enter and F1 in top-level dialogs into commands, and OnCommand routes IDOK and IDCANCEL.
 */
#include "platform/ui/Dialog.h"

#include "platform/core/VirtualKeys.h"
#include "platform/ui/ControlFactory.h"
#include "platform/ui/DataExchange.h"
#include "platform/ui/DialogFontQt.h"
#include "platform/ui/MainWindow.h"
#include "platform/ui/Menu.h"
#include "platform/ui/PaintDC.h"
#include "platform/ui/Resources.h"
#include "platform/ui/TopLevelFrame.h"
#include "platform/ui/WindowRecord.h"

#include <QApplication>
#include <QEventLoop>
#include <QFrame>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace plat {

namespace {

// The edge of a child dialog with WS_EX_CLIENTEDGE, WS_EX_STATICEDGE or WS_BORDER: a frame
// around the client area, which keeps its own coordinates inside it.
class EdgeFrame : public QFrame {
public:
    EdgeFrame(QWidget* parent, DWORD style, DWORD exStyle) : QFrame(parent)
    {
        // A client edge is a 2-pixel sunken panel, a static edge a 1-pixel sunken panel, and a
        // plain border a 1-pixel box.
        if (exStyle & WS_EX_CLIENTEDGE) {
            setFrameStyle(QFrame::Panel | QFrame::Sunken);
            setLineWidth(2);
        } else if (exStyle & WS_EX_STATICEDGE) {
            setFrameStyle(QFrame::Panel | QFrame::Sunken);
            setLineWidth(1);
        } else {
            setFrameStyle(QFrame::Box | QFrame::Plain);
            setLineWidth(1);
        }
        client = new QWidget(this);
    }
    QWidget* client;

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QFrame::resizeEvent(event);
        // The inner client follows contentsRect on every resize, so child coordinates always start
        // inside the frame.
        client->setGeometry(contentsRect());
    }
};

bool hasEdge(DWORD style, DWORD exStyle)
{
    // WS_BORDER counts only without WS_DLGFRAME, so a caption style, which sets both bits, gets no
    // frame.
    return (exStyle & (WS_EX_CLIENTEDGE | WS_EX_STATICEDGE)) || (style & WS_BORDER && !(style & WS_DLGFRAME));
}

// The dialog's own procedure: WM_CLOSE asks for IDCANCEL, the background is the colour
// WM_CTLCOLORDLG chooses, and the caption is the window title.
class DialogClassProc : public WindowClassProc {
public:
    LRESULT handle(WindowRecord& record, UINT message, WPARAM wParam, LPARAM lParam, bool& handled) override
    {
        handled = true;
        const HWND hwnd = record.GetSafeHwnd();
        switch (message) {
        case WM_INITDIALOG:
            return TRUE;
        case WM_CLOSE:
            // Closing is posted as an IDCANCEL click, so it goes through OnCommand and OnCancel
            // rather than the default destroy.
            PostMessage(hwnd, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
            return 0;
        case WM_PAINT:
            if (record.owner) {
                CPaintDC dc(record.owner);
            }
            return 0;
        case WM_ERASEBKGND: {
            auto* dc = reinterpret_cast<CDC*>(wParam);
            // Without a usable device context or client widget, FALSE is returned and nothing is
            // filled.
            if (!dc || !dc->GetSafeHdc() || !record.client)
                return FALSE;
            // The dialog asks itself for WM_CTLCOLORDLG, so its own handler can pick the colour;
            // otherwise default handling returns the system face brush.
            const auto brush = reinterpret_cast<HBRUSH>(
                SendMessage(hwnd, WM_CTLCOLORDLG, wParam, reinterpret_cast<LPARAM>(hwnd)));
            const RECT client{0, 0, record.client->width(), record.client->height()};
            dc->FillRect(&client, brush);
            return TRUE;
        }
        default:
            handled = false;
            return 0;
        }
    }
    void setText(WindowRecord& record, const std::string& text) override
    {
        record.caption = text;
        if (record.outer && !record.parent)
            record.outer->setWindowTitle(QString::fromStdString(text));
    }
    bool isDialog() const override { return true; }
};

// A new top-level dialog goes over its owner, or in the middle of the screen.
void centre(QWidget* window, QWidget* owner)
{
    QRect area;
    // The window is centred over a visible owner's top-level frame, else over the primary screen's
    // available area. With neither, the position is left as it is.
    if (owner && owner->isVisible())
        area = owner->window()->frameGeometry();
    else if (QScreen* screen = QGuiApplication::primaryScreen())
        area = screen->availableGeometry();
    if (area.isEmpty())
        return;
    // For example, an area centred at (960,540) and a 400x300 window move the window to (760,390).
    window->move(area.center() - QPoint(window->width() / 2, window->height() / 2));
}

QWidget* widgetOf(CWnd* wnd)
{
    WindowRecord* record = wnd ? RecordOf(wnd->GetSafeHwnd()) : nullptr;
    // The client widget, not the outer one, is returned, because children are placed inside the
    // client.
    return record ? record->client.data() : nullptr;
}

bool isInside(HWND hwnd, HWND ancestor)
{
    // The walk starts at hwnd itself, so the dialog counts as inside itself.
    for (WindowRecord* r = RecordOf(hwnd); r; r = RecordOf(r->parent))
        if (r->GetSafeHwnd() == ancestor)
            return true;
    return false;
}

// The command Enter stands for: the focused push button, else the default push button,
// else IDOK.
int enterCommand(const WindowRecord& dialog)
{
    CWnd* focus = CWnd::GetFocus();
    if (WindowRecord* f = focus ? RecordOf(focus->GetSafeHwnd()) : nullptr) {
        const DWORD type = f->style & BS_TYPEMASK;
        // The focused control qualifies only as a direct child that paints as a button, is not a
        // push-like check box, and is of push or default-push type.
        if (f->parent == dialog.GetSafeHwnd() && f->classProc && f->classProc->ctlColorMessage(*f) == WM_CTLCOLORBTN &&
            !(f->style & BS_PUSHLIKE) && (type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON))
            return f->controlId;
    }
    // The first BS_DEFPUSHBUTTON in child order wins.
    for (HWND child : dialog.children) {
        WindowRecord* c = RecordOf(child);
        if (c && c->classProc && c->classProc->ctlColorMessage(*c) == WM_CTLCOLORBTN &&
            (c->style & BS_TYPEMASK) == BS_DEFPUSHBUTTON)
            return c->controlId;
    }
    return IDOK;
}

} // namespace

struct CDialog::ModalLoop {
    QEventLoop loop;
};

CDialog::CDialog(UINT templateId, CWnd* parent) : m_pParentWnd(parent), templateId_(templateId) {}

CDialog::CDialog(const DialogTemplate* dialogTemplate, CWnd* parent) : m_pParentWnd(parent), template_(dialogTemplate) {}

CDialog::~CDialog()
{
    // Quitting a running modal loop here lets its exec return.
    if (modalLoop_)
        modalLoop_->loop.quit();
}

const DialogTemplate* CDialog::resolveTemplate() const
{
    // An explicit template wins over a lookup by id.
    return template_ ? template_ : FindDialogTemplate(templateId_);
}

BOOL CDialog::build(CWnd* parent, bool modal)
{
    // A window that already exists makes build fail with FALSE.
    if (m_hWnd)
        return FALSE;
    const DialogTemplate* t = resolveTemplate();
    if (!t)
        return FALSE;
    // The resolved template is kept so Create can read its style afterwards.
    template_ = t;
    m_pParentWnd = parent;
    units_ = BaseUnitsOf(t->font);
    // WS_CHILD is honoured only for modeless dialogs; a modal dialog is always top-level.
    const bool child = (t->style & WS_CHILD) && !modal;
    QWidget* parentWidget = widgetOf(parent);
    if (child && !parentWidget)
        return FALSE;

    const QSize clientSize(DialogUnitsToPixelsX(t->cx, units_), DialogUnitsToPixelsY(t->cy, units_));
    QWidget* outer = nullptr;
    QWidget* client = nullptr;
    if (child) {
        if (hasEdge(t->style, t->exStyle)) {
            auto* frame = new EdgeFrame(parentWidget, t->style, t->exStyle);
            const int edge = frame->frameWidth();
            // The frame is the client size plus the edge on each side. For example, a 200x100
            // client with edge 2 gives a 204x104 frame.
            frame->resize(clientSize + QSize(2 * edge, 2 * edge));
            frame->client->setGeometry(frame->contentsRect());
            outer = frame;
            client = frame->client;
        } else {
            outer = client = new QWidget(parentWidget);
            outer->resize(clientSize);
        }
        outer->move(DialogUnitsToPixelsX(t->x, units_), DialogUnitsToPixelsY(t->y, units_));
        // Hidden until shown, even when the parent appears: a child without WS_VISIBLE
        // waits for ShowWindow.
        outer->hide();
    } else {
        // A modal dialog without a parent belongs to the active window, else to the main window.
        QWidget* owner = parentWidget ? parentWidget->window() : nullptr;
        if (!owner && modal)
            owner = QApplication::activeWindow();
        // The main window is never made its own owner.
        if (!owner && modal && AfxGetMainWnd() != this)
            if (QWidget* main = widgetOf(AfxGetMainWnd()))
                owner = main->window();
        outer = client = new QWidget(owner, WindowFlagsFor(t->style, t->exStyle, owner != nullptr));
        // Closing the window does not delete the widget; its end follows the record.
        outer->setAttribute(Qt::WA_DeleteOnClose, false);
        outer->resize(clientSize);
        if (!(t->style & WS_THICKFRAME))
            outer->setFixedSize(clientSize);
        centre(outer, owner);
        outer->setWindowTitle(QString::fromStdString(t->caption));
    }
    outer->setFont(QFontForDialog(t->font));
    client->setMouseTracking(true);
    // Qt leaves the background unpainted, and the WM_ERASEBKGND brush fill covers it.
    client->setAutoFillBackground(false);

    const HWND parentHwnd = child ? parent->GetSafeHwnd() : nullptr;
    WindowRecord* record = CreateWindowRecord(this, outer, client, parentHwnd, 0, t->style, t->exStyle,
                                              std::make_unique<DialogClassProc>());
    record->caption = t->caption;
    // The handle is kept because control creation and WM_INITDIALOG run handlers that may destroy
    // the window. Each later step looks the record up again.
    const HWND hwnd = m_hWnd;

    // As the window system does: the window learns its size, then gets its controls, then
    // WM_INITDIALOG.
    ReportSizeIfChanged(*record);
    for (const ControlTemplate& control : t->controls)
        if (WindowRecord* r = RecordOf(hwnd))
            CreateTemplateControl(*r, control, units_);
    if (WindowRecord* r = RecordOf(hwnd))
        AttachUpDownBuddies(*r);
    if (!RecordOf(hwnd))
        return FALSE;
    // The message reaches WindowProc, and so OnInitDialog, which by default loads members into the
    // controls.
    SendMessage(WM_INITDIALOG, 0, 0);
    return RecordOf(hwnd) ? TRUE : FALSE;
}

INT_PTR CDialog::DoModal()
{
    ended_ = false;
    // If the window goes away without EndDialog, the result stays IDCANCEL.
    modalResult_ = IDCANCEL;
    if (!build(m_pParentWnd, true))
        return -1;
    const HWND hwnd = m_hWnd;
    // If OnInitDialog already ended the dialog, nothing is shown and no loop runs.
    if (!ended_) {
        if (WindowRecord* r = RecordOf(hwnd); r && r->outer) {
            r->outer->setWindowModality(Qt::ApplicationModal);
            r->outer->show();
            // On X a window shown again may sit under others and is raised. A Wayland
            // compositor raises a new window itself, and a raise asked for before the
            // window's first frame trips its stacking (GNOME's logs an assertion).
            if (QGuiApplication::platformName() == QStringLiteral("xcb"))
                r->outer->raise();
            r->outer->activateWindow();
            ReportSizeIfChanged(*r);
        }
        // The loop lives on the stack. modalLoop_ is cleared after exec, so later quits from
        // EndDialog, WM_DESTROY or the destructor don't reach it.
        ModalLoop modal;
        modalLoop_ = &modal;
        // The end and the window are checked right before exec, so an end during showing does not
        // leave the loop waiting.
        if (!ended_ && IsWindow(hwnd))
            modal.loop.exec();
        modalLoop_ = nullptr;
    }
    // The window is destroyed only if this object still holds the same one.
    if (IsWindow(hwnd) && m_hWnd == hwnd)
        DestroyWindow();
    return modalResult_;
}

BOOL CDialog::Create(UINT templateId, CWnd* parent)
{
    // Clearing the template makes resolveTemplate look it up by the new id.
    template_ = nullptr;
    templateId_ = templateId;
    return Create(static_cast<const DialogTemplate*>(nullptr), parent);
}

BOOL CDialog::Create(const DialogTemplate* dialogTemplate, CWnd* parent)
{
    if (dialogTemplate)
        template_ = dialogTemplate;
    ended_ = false;
    if (!build(parent, false))
        return FALSE;
    // A modeless dialog appears only when its template has WS_VISIBLE.
    if (template_->style & WS_VISIBLE)
        ShowWindow(SW_SHOW);
    return TRUE;
}

void CDialog::EndDialog(int result)
{
    modalResult_ = result;
    ended_ = true;
    // The window is hidden, not destroyed. DoModal destroys it after the loop returns; a modeless
    // dialog just stays hidden.
    if (WindowRecord* r = RecordOf(m_hWnd); r && r->outer)
        r->outer->hide();
    if (modalLoop_)
        modalLoop_->loop.quit();
}

BOOL CDialog::UpdateData(BOOL saveAndValidate)
{
    if (!m_hWnd)
        return FALSE;
    CDataExchange dx(this, saveAndValidate);
    DoDataExchange(&dx);
    return TRUE;
}

BOOL CDialog::PreTranslateMessage(MSG* msg)
{
    WindowRecord* self = RecordOf(m_hWnd);
    // Only key-down messages are handled, only in a top-level dialog, and only for windows inside
    // this dialog.
    if (!self || self->parent || !msg || msg->message != WM_KEYDOWN || !isInside(msg->hwnd, m_hWnd))
        return FALSE;
    switch (msg->wParam) {
    case VK_ESCAPE:
        SendMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
        return TRUE;
    case VK_RETURN: {
        const int id = enterCommand(*self);
        CWnd* button = GetDlgItem(id);
        // lParam is the button's handle, or null when no control has that id.
        SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<unsigned>(id), BN_CLICKED),
                    reinterpret_cast<LPARAM>(button ? button->GetSafeHwnd() : nullptr));
        return TRUE;
    }
    case VK_F1:
        // F1 sends the system menu's first command, when there is one.
        if (self->systemMenu && self->systemMenu->firstCommand()) {
            SendMessage(WM_SYSCOMMAND, self->systemMenu->firstCommand(), 0);
            return TRUE;
        }
        return FALSE;
    default:
        return FALSE;
    }
}

LRESULT CDialog::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG:
        return OnInitDialog();
    case WM_DESTROY:
        // A modal run ends with its window, whatever ended it.
        if (modalLoop_)
            modalLoop_->loop.quit();
        return CWnd::WindowProc(message, wParam, lParam);
    default:
        return CWnd::WindowProc(message, wParam, lParam);
    }
}

BOOL CDialog::OnInitDialog()
{
    UpdateData(FALSE);
    return TRUE;
}

void CDialog::OnOK()
{
    // UpdateData fails only without a window, and then the dialog stays open.
    if (!UpdateData(TRUE))
        return;
    EndDialog(IDOK);
}

void CDialog::OnCancel()
{
    EndDialog(IDCANCEL);
}

void CDialog::DoDataExchange(CDataExchange*) {}

BOOL CDialog::OnCommand(WPARAM wParam, LPARAM)
{
    const UINT code = HIWORD(wParam);
    // Only BN_CLICKED and notification code 1 are acted on; other notifications return FALSE.
    if (code != BN_CLICKED && code != 1)
        return FALSE;
    switch (LOWORD(wParam)) {
    case IDOK:
        OnOK();
        return TRUE;
    case IDCANCEL:
        OnCancel();
        return TRUE;
    default:
        return FALSE;
    }
}

} // namespace plat
