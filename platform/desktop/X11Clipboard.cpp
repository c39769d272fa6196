// The X display backend: the CLIPBOARD selection as UTF-8 text. XFixes reports every change
// of owner; when another client takes it, its text is asked for (UTF8_STRING, else STRING)
// into a property of our own window and read there, in chunks (INCR) when it is large. When
// we take it, our window answers the requests of other clients the same way. Everything runs
// from the backend's event handling on the user-interface thread: nothing waits for another
// client, and a transfer that stops moving is dropped after kClipboardStall.
#include "platform/desktop/X11Desktop.h"

#include "platform/desktop/Clipboard.h"
#include "platform/desktop/TextDecoding.h"

#include <xcb/xfixes.h>

#include <QObject>
#include <QString>
#include <QTimer>

#include <algorithm>
#include <cstring>

namespace plat::desk {

namespace {

constexpr std::chrono::seconds kClipboardStall{3};
constexpr int kTimeProbeMs = 1000;

// UTF-8 as it arrived, with malformed bytes made U+FFFD.
std::string wellFormedUtf8(const std::string& bytes)
{
    const QByteArray utf8 = QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size())).toUtf8();
    return std::string(utf8.constData(), static_cast<std::size_t>(utf8.size()));
}

std::string latin1ToUtf8(const std::string& bytes)
{
    const QByteArray utf8 = QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size())).toUtf8();
    return std::string(utf8.constData(), static_cast<std::size_t>(utf8.size()));
}

// The text as Latin-1; false when a character has no Latin-1 form.
bool utf8ToLatin1(const std::string& utf8, std::string& latin1)
{
    const QString text = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
    for (QChar ch : text)
        if (ch.unicode() > 0xFF)
            return false;
    const QByteArray bytes = text.toLatin1();
    latin1.assign(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    return true;
}

} // namespace

bool X11Desktop::ensureClipboardWindow()
{
    if (clipboardWindow_ != XCB_NONE)
        return true;
    if (lost_ || atoms_.clipboard == XCB_NONE)
        return false;
    clipboardWindow_ = xcb_generate_id(c_);
    const std::uint32_t values[] = {1, XCB_EVENT_MASK_PROPERTY_CHANGE};   // override-redirect, events
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, clipboardWindow_, root_, -10, -10, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT,
                      XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
    if (hasXfixes_)
        xcb_xfixes_select_selection_input(c_, clipboardWindow_, atoms_.clipboard,
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
                                              XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
                                              XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
    flush();
    return true;
}

// The server's time now, from the notification of an empty append to a property of ours
// (taking a selection with CurrentTime could lose to an older request still on its way).
xcb_timestamp_t X11Desktop::serverTime()
{
    probedTime_ = XCB_CURRENT_TIME;
    xcb_change_property(c_, XCB_PROP_MODE_APPEND, clipboardWindow_, atoms_.timeProbe, XCB_ATOM_INTEGER, 32, 0, nullptr);
    flush();
    waitUntil(kTimeProbeMs, [this] { return probedTime_ != XCB_CURRENT_TIME; });
    return probedTime_;
}

std::size_t X11Desktop::selectionChunkBytes() const
{
    // A quarter of the core request size (in bytes: its count of four-byte units), which
    // every requestor can read in one piece, with or without BIG-REQUESTS.
    return std::max<std::size_t>(xcb_get_setup(c_)->maximum_request_length, 4096);
}

Reply<xcb_get_property_reply_t> X11Desktop::readProperty(xcb_window_t window, xcb_atom_t atom, bool remove,
                                                         std::size_t maxBytes)
{
    const auto units = static_cast<std::uint32_t>(std::min<std::size_t>(maxBytes / 4 + 1, 0x3FFFFFFF));
    Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        c_, xcb_get_property(c_, remove ? 1 : 0, window, atom, XCB_GET_PROPERTY_TYPE_ANY, 0, units), nullptr));
    if (!reply)
        connectionAlive();
    return reply;
}

void X11Desktop::setClipboardListener(std::function<void(const std::string& utf8)> listener)
{
    clipboardListener_ = std::move(listener);
    pendingClipboardTexts_.clear();
    if (clipboardListener_)
        ensureClipboardWindow();
    else if (incoming_.active)
        endIncoming(false);
}

bool X11Desktop::setClipboardText(const std::string& utf8)
{
    if (utf8.size() > kMaxClipboardBytes || !ensureClipboardWindow())
        return false;
    const xcb_timestamp_t time = serverTime();
    xcb_set_selection_owner(c_, clipboardWindow_, atoms_.clipboard, time);
    Reply<xcb_get_selection_owner_reply_t> owner(
        xcb_get_selection_owner_reply(c_, xcb_get_selection_owner(c_, atoms_.clipboard), nullptr));
    if (!owner || owner->owner != clipboardWindow_) {
        connectionAlive();
        return false;
    }
    ownsClipboard_ = true;
    ownText_ = std::make_shared<const std::string>(utf8);
    ownSince_ = time;
    return true;
}

void X11Desktop::releaseClipboard()
{
    if (!ownsClipboard_)
        return;
    xcb_set_selection_owner(c_, XCB_NONE, atoms_.clipboard, ownSince_);
    flush();
    forgetOwnClipboard();
}

void X11Desktop::forgetOwnClipboard()
{
    ownsClipboard_ = false;
    ownText_.reset();
}

bool X11Desktop::clipboardEvent(xcb_generic_event_t* event)
{
    const std::uint8_t type = event->response_type & 0x7F;
    if (hasXfixes_ && type == xfixesEventBase_ + XCB_XFIXES_SELECTION_NOTIFY) {
        const auto* notify = reinterpret_cast<const xcb_xfixes_selection_notify_event_t*>(event);
        if (notify->window == clipboardWindow_ && notify->selection == atoms_.clipboard)
            clipboardOwnerChanged(notify->owner, notify->selection_timestamp);
        return true;
    }
    switch (type) {
    case XCB_SELECTION_REQUEST:
        answerSelectionRequest(reinterpret_cast<const xcb_selection_request_event_t*>(event));
        return true;
    case XCB_SELECTION_CLEAR: {
        const auto* clear = reinterpret_cast<const xcb_selection_clear_event_t*>(event);
        if (clear->owner == clipboardWindow_ && clear->selection == atoms_.clipboard)
            forgetOwnClipboard();
        return true;
    }
    case XCB_SELECTION_NOTIFY:
        clipboardConverted(reinterpret_cast<const xcb_selection_notify_event_t*>(event));
        return true;
    case XCB_PROPERTY_NOTIFY: {
        const auto* change = reinterpret_cast<const xcb_property_notify_event_t*>(event);
        if (change->window == clipboardWindow_) {
            if (change->atom == atoms_.timeProbe)
                probedTime_ = change->time;
            else if (change->state == XCB_PROPERTY_NEW_VALUE && incoming_.active && incoming_.incremental &&
                     change->atom == incoming_.property)
                clipboardChunkArrived();
        } else if (change->state == XCB_PROPERTY_DELETE) {
            requestorPropertyDeleted(change->window, change->atom);
        }
        return true;
    }
    default:
        return false;
    }
}

// Another client took the clipboard (or it went with its owner): what we offered is no
// longer there; the new owner's text is asked for when someone listens.
void X11Desktop::clipboardOwnerChanged(xcb_window_t owner, xcb_timestamp_t selectionTime)
{
    if (owner == clipboardWindow_)
        return;   // our own taking
    forgetOwnClipboard();
    if (incoming_.active)
        endIncoming(false);
    if (owner == XCB_NONE || !clipboardListener_)
        return;
    incoming_.time = selectionTime;
    askForClipboard(atoms_.utf8String);
}

void X11Desktop::askForClipboard(xcb_atom_t target)
{
    incoming_.active = true;
    incoming_.target = target;
    incoming_.property = atoms_.clipboardProperty[nextClipboardProperty_];
    nextClipboardProperty_ ^= 1;
    incoming_.incremental = false;
    incoming_.bytes.clear();
    incoming_.type = XCB_NONE;
    incoming_.deadline = std::chrono::steady_clock::now() + kClipboardStall;
    xcb_delete_property(c_, clipboardWindow_, incoming_.property);
    xcb_convert_selection(c_, clipboardWindow_, atoms_.clipboard, target, incoming_.property, incoming_.time);
    xcb_flush(c_);
    watchClipboardStalls();
}

void X11Desktop::clipboardConverted(const xcb_selection_notify_event_t* notify)
{
    if (!incoming_.active || notify->requestor != clipboardWindow_ || notify->selection != atoms_.clipboard ||
        notify->time != incoming_.time || notify->target != incoming_.target || incoming_.incremental)
        return;
    if (notify->property == XCB_NONE) {
        // Refused: an owner without UTF-8 may still have Latin-1; one without either has no text.
        if (incoming_.target == atoms_.utf8String)
            askForClipboard(XCB_ATOM_STRING);
        else
            endIncoming(false);
        return;
    }
    auto reply = readProperty(clipboardWindow_, notify->property, true, kMaxClipboardBytes);
    if (!reply || reply->bytes_after > 0 || (reply->format != 8 && reply->type != atoms_.incr)) {
        if (reply && reply->bytes_after > 0)
            xcb_delete_property(c_, clipboardWindow_, notify->property);
        endIncoming(false);
        return;
    }
    if (reply->type == atoms_.incr) {
        // Deleting the property (done by the read) asks for the first chunk.
        incoming_.incremental = true;
        incoming_.deadline = std::chrono::steady_clock::now() + kClipboardStall;
        xcb_flush(c_);
        return;
    }
    incoming_.type = reply->type;
    incoming_.bytes.assign(static_cast<const char*>(xcb_get_property_value(reply.get())),
                           static_cast<std::size_t>(xcb_get_property_value_length(reply.get())));
    endIncoming(true);
}

// A chunk of an incremental transfer; the empty one ends it.
void X11Desktop::clipboardChunkArrived()
{
    const std::size_t room = kMaxClipboardBytes - incoming_.bytes.size();
    auto reply = readProperty(clipboardWindow_, incoming_.property, true, room);
    xcb_flush(c_);
    if (!reply || reply->bytes_after > 0 || reply->format != 8) {
        endIncoming(false);
        return;
    }
    const int length = xcb_get_property_value_length(reply.get());
    if (length > static_cast<int>(room)) {
        endIncoming(false);
        return;
    }
    incoming_.deadline = std::chrono::steady_clock::now() + kClipboardStall;
    if (incoming_.type == XCB_NONE)
        incoming_.type = reply->type;
    if (length > 0) {
        incoming_.bytes.append(static_cast<const char*>(xcb_get_property_value(reply.get())),
                               static_cast<std::size_t>(length));
        return;
    }
    endIncoming(true);
}

void X11Desktop::endIncoming(bool delivered)
{
    if (delivered && clipboardListener_) {
        if (incoming_.type == atoms_.utf8String || incoming_.type == atoms_.text)
            queueClipboardText(wellFormedUtf8(incoming_.bytes));
        else if (incoming_.type == XCB_ATOM_STRING)
            queueClipboardText(latin1ToUtf8(incoming_.bytes));
        else if (incoming_.type == atoms_.compoundText)
            queueClipboardText(QString::fromStdU16String(CompoundTextToUtf16(incoming_.bytes)).toUtf8().toStdString());
    }
    incoming_.active = false;
    incoming_.incremental = false;
    incoming_.bytes.clear();
    incoming_.bytes.shrink_to_fit();
}

// The listener is called from the event loop, never from inside a query of the backend.
void X11Desktop::queueClipboardText(std::string utf8)
{
    pendingClipboardTexts_.push_back(std::move(utf8));
    if (eventContext_ && !clipboardDeliveryScheduled_) {
        clipboardDeliveryScheduled_ = true;
        QTimer::singleShot(0, eventContext_.get(), [this] { deliverClipboardTexts(); });
    }
}

void X11Desktop::deliverClipboardTexts()
{
    clipboardDeliveryScheduled_ = false;
    std::vector<std::string> texts;
    texts.swap(pendingClipboardTexts_);
    for (const std::string& text : texts)
        if (clipboardListener_)
            clipboardListener_(text);
}

void X11Desktop::answerSelectionRequest(const xcb_selection_request_event_t* request)
{
    // A requestor of the old kind names no property: the target's name serves.
    const xcb_atom_t property = request->property == XCB_NONE ? request->target : request->property;
    const bool ours = ownsClipboard_ && request->owner == clipboardWindow_ && request->selection == atoms_.clipboard &&
                      (request->time == XCB_CURRENT_TIME || request->time >= ownSince_);
    const bool written = ours && writeSelection(request, property);
    xcb_selection_notify_event_t reply{};
    reply.response_type = XCB_SELECTION_NOTIFY;
    reply.time = request->time;
    reply.requestor = request->requestor;
    reply.selection = request->selection;
    reply.target = request->target;
    reply.property = written ? property : XCB_NONE;
    xcb_send_event(c_, 0, request->requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&reply));
    xcb_flush(c_);
}

// Our text (or the list of targets, or the time we took the selection) into the requestor's
// property; false for a target we do not offer.
bool X11Desktop::writeSelection(const xcb_selection_request_event_t* request, xcb_atom_t property)
{
    const xcb_window_t requestor = request->requestor;
    const xcb_atom_t target = request->target;
    std::string latin1;
    const bool latin1Text = utf8ToLatin1(*ownText_, latin1);
    if (target == atoms_.targets) {
        std::vector<xcb_atom_t> targets{atoms_.targets, atoms_.timestamp, atoms_.utf8String, atoms_.text};
        if (latin1Text)
            targets.push_back(XCB_ATOM_STRING);
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, requestor, property, XCB_ATOM_ATOM, 32,
                            static_cast<std::uint32_t>(targets.size()), targets.data());
        return true;
    }
    if (target == atoms_.timestamp) {
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, requestor, property, XCB_ATOM_INTEGER, 32, 1, &ownSince_);
        return true;
    }
    std::shared_ptr<const std::string> bytes;
    xcb_atom_t type = XCB_NONE;
    if (target == atoms_.utf8String || target == atoms_.text) {
        bytes = ownText_;
        type = atoms_.utf8String;
    } else if (target == XCB_ATOM_STRING && latin1Text) {
        bytes = std::make_shared<const std::string>(std::move(latin1));
        type = XCB_ATOM_STRING;
    } else {
        return false;
    }
    if (bytes->size() <= selectionChunkBytes()) {
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, requestor, property, type, 8,
                            static_cast<std::uint32_t>(bytes->size()), bytes->data());
        return true;
    }
    // In chunks: the requestor's deletions of the property ask for each next one.
    const std::uint32_t events[] = {XCB_EVENT_MASK_PROPERTY_CHANGE};
    xcb_change_window_attributes(c_, requestor, XCB_CW_EVENT_MASK, events);
    const auto size = static_cast<std::uint32_t>(bytes->size());
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, requestor, property, atoms_.incr, 32, 1, &size);
    outgoing_.erase(std::remove_if(outgoing_.begin(), outgoing_.end(),
                                   [&](const Outgoing& o) { return o.requestor == requestor && o.property == property; }),
                    outgoing_.end());
    outgoing_.push_back(Outgoing{requestor, property, type, std::move(bytes), 0,
                                 std::chrono::steady_clock::now() + kClipboardStall});
    watchClipboardStalls();
    return true;
}

void X11Desktop::requestorPropertyDeleted(xcb_window_t window, xcb_atom_t property)
{
    const auto it = std::find_if(outgoing_.begin(), outgoing_.end(),
                                 [&](const Outgoing& o) { return o.requestor == window && o.property == property; });
    if (it == outgoing_.end())
        return;
    const std::size_t n = std::min(selectionChunkBytes(), it->bytes->size() - it->offset);
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, window, property, it->type, 8, static_cast<std::uint32_t>(n),
                        it->bytes->data() + it->offset);
    it->offset += n;
    it->deadline = std::chrono::steady_clock::now() + kClipboardStall;
    if (n == 0) {
        // The empty chunk went: the transfer is over.
        outgoing_.erase(it);
        if (std::none_of(outgoing_.begin(), outgoing_.end(), [&](const Outgoing& o) { return o.requestor == window; })) {
            const std::uint32_t none[] = {XCB_EVENT_MASK_NO_EVENT};
            xcb_change_window_attributes(c_, window, XCB_CW_EVENT_MASK, none);
        }
    }
    xcb_flush(c_);
}

void X11Desktop::watchClipboardStalls()
{
    if (!eventContext_)
        return;
    if (!clipboardTimer_) {
        clipboardTimer_ = new QTimer(eventContext_.get());
        clipboardTimer_->setInterval(std::chrono::milliseconds(500));
        QObject::connect(clipboardTimer_, &QTimer::timeout, eventContext_.get(), [this] { dropStalledTransfers(); });
    }
    if (!clipboardTimer_->isActive())
        clipboardTimer_->start();
}

void X11Desktop::dropStalledTransfers()
{
    const auto now = std::chrono::steady_clock::now();
    if (incoming_.active && now >= incoming_.deadline)
        endIncoming(false);
    std::vector<xcb_window_t> requestors;
    for (auto it = outgoing_.begin(); it != outgoing_.end();) {
        if (now < it->deadline) {
            ++it;
            continue;
        }
        requestors.push_back(it->requestor);
        it = outgoing_.erase(it);
    }
    for (xcb_window_t window : requestors) {
        if (std::none_of(outgoing_.begin(), outgoing_.end(), [&](const Outgoing& o) { return o.requestor == window; })) {
            const std::uint32_t none[] = {XCB_EVENT_MASK_NO_EVENT};
            xcb_change_window_attributes(c_, window, XCB_CW_EVENT_MASK, none);
        }
    }
    if (!requestors.empty())
        xcb_flush(c_);
    if (!incoming_.active && outgoing_.empty())
        clipboardTimer_->stop();
}

} // namespace plat::desk
