/*
 * Shows the link control's text in a QLabel as rich text, where clicking a link tells the parent
 * which link it was. setText keeps the caption as given, splits it into text and link parts with
 * ParseLinkMarkup and stores them in parts_. richTextOf then renders each link as an anchor "#n",
 * with n counting links from 0. When the label reports an activated anchor, the handler turns it
 * back into that index, finds the matching link part and sends the parent WM_NOTIFY NM_CLICK with
 * an NMLINK holding the index, id and url. The class proc handles no message itself; on WM_PAINT
 * it paints the background first.
 */
#include "platform/ui/ControlFactory.h"
#include "platform/ui/ControlPaint.h"
#include "platform/ui/LinkCtrl.h"
#include "platform/ui/WindowRecord.h"
#include "platform/ui/Wnd.h"

#include <QLabel>
#include <QString>

#include <algorithm>
#include <cstring>

namespace plat {

namespace {

// The value of name="value" (or name='value') inside an opening tag, or "".
std::string attribute(const std::string& tag, const char* name)
{
    // The match must start a word (start of the tag, or after a space or tab), so "id" is not
    // found inside "xid=". For example, in ` href="a" id='b'` asking for "id" finds the
    // single-quoted value and returns "b".
    const std::string key = std::string(name) + "=";
    std::size_t at = 0;
    while ((at = tag.find(key, at)) != std::string::npos) {
        const bool wordStart = at == 0 || tag[at - 1] == ' ' || tag[at - 1] == '\t';
        const std::size_t valueAt = at + key.size();
        if (wordStart && valueAt < tag.size() && (tag[valueAt] == '"' || tag[valueAt] == '\'')) {
            const std::size_t end = tag.find(tag[valueAt], valueAt + 1);
            if (end != std::string::npos)
                return tag.substr(valueAt + 1, end - valueAt - 1);
        }
        // Searching again from just after "=" keeps the loop moving when a match fails the word or
        // quote check or its quote is never closed.
        at = valueAt;
    }
    return {};
}

// Link text is HTML-escaped so it shows literally, and each link gets its position among the links
// as anchor: text, link, link gives "text<a href="#0">..</a><a href="#1">..</a>". The click
// handler relies on this numbering.
QString richTextOf(const std::vector<LinkMarkupPart>& parts)
{
    QString html;
    int index = 0;
    for (const LinkMarkupPart& part : parts) {
        const QString text = QString::fromStdString(part.text).toHtmlEscaped();
        if (part.link)
            html += QStringLiteral("<a href=\"#%1\">%2</a>").arg(index++).arg(text);
        else
            html += text;
    }
    return html;
}

// Copies at most size - 1 bytes and always terminates, with size counting the terminator. If the
// cut falls inside a UTF-8 character, it steps back over continuation bytes (10xxxxxx): with size
// 4 and "ab" followed by a 3-byte character, n goes from 3 to 2 and "ab" is kept.
void copyInto(char* out, std::size_t size, const std::string& text)
{
    std::size_t n = std::min(text.size(), size - 1);
    while (n > 0 && n < text.size() && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
        --n;
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
}

class LinkClassProc : public WindowClassProc {
public:
    LRESULT handle(WindowRecord& record, UINT message, WPARAM, LPARAM, bool& handled) override
    {
        // Left unhandled so the message goes on to its default processing.
        handled = false;
        if (message == WM_PAINT)
            PaintControlBackground(record);
        return 0;
    }
    std::string text(const WindowRecord& record) const override { return record.caption; }
    void setText(WindowRecord& record, const std::string& text) override
    {
        record.caption = text;
        // parts_ is replaced on every setText, so the click handler always counts links in the
        // current text.
        parts_ = ParseLinkMarkup(text);
        if (auto* label = qobject_cast<QLabel*>(record.outer.data()))
            label->setText(richTextOf(parts_));
    }
    UINT ctlColorMessage(const WindowRecord&) const override { return WM_CTLCOLORSTATIC; }
    void attached(WindowRecord& record) override
    {
        auto* label = qobject_cast<QLabel*>(record.outer.data());
        if (!label)
            return;
        // The lambda captures the HWND rather than the record and looks it up again on each click,
        // so a window whose record is gone sends nothing.
        const HWND hwnd = record.GetSafeHwnd();
        QObject::connect(label, &QLabel::linkActivated, label, [this, hwnd](const QString& anchor) {
            WindowRecord* self = RecordOf(hwnd);
            if (!self)
                return;
            bool ok = false;
            // "#2" gives 2. An anchor that does not parse falls back to link 0.
            const int index = anchor.mid(1).toInt(&ok);
            NMLINK nm;
            nm.hdr = NMHDR{hwnd, static_cast<UINT_PTR>(self->controlId), NM_CLICK};
            nm.item.iLink = ok ? index : 0;
            // Only link parts are counted, which matches the numbering richTextOf used.
            int seen = 0;
            for (const LinkMarkupPart& part : parts_) {
                if (!part.link)
                    continue;
                if (seen++ == nm.item.iLink) {
                    copyInto(nm.item.szID, sizeof nm.item.szID, part.id);
                    copyInto(nm.item.szUrl, sizeof nm.item.szUrl, part.url);
                    break;
                }
            }
            // SendMessage is synchronous, so nm on the stack stays valid while the parent reads
            // it.
            SendMessage(self->parent, WM_NOTIFY, static_cast<WPARAM>(self->controlId), reinterpret_cast<LPARAM>(&nm));
        });
    }

private:
    std::vector<LinkMarkupPart> parts_;
};

} // namespace

// Splits markup into alternating text and link parts; "Go <a href="x">here</a>!" gives text "Go ",
// a link with text "here", url "x" and id "", then text "!".
std::vector<LinkMarkupPart> ParseLinkMarkup(const std::string& markup)
{
    std::vector<LinkMarkupPart> parts;
    std::size_t at = 0;
    // Empty text is dropped, and text that follows a text part joins it.
    auto addText = [&](const std::string& text) {
        if (text.empty())
            return;
        if (!parts.empty() && !parts.back().link)
            parts.back().text += text;
        else
            parts.push_back({false, text, {}, {}});
    };
    while (at < markup.size()) {
        const std::size_t open = markup.find("<a", at);
        // "<a" starts a tag only when '>' or a space follows it, so "<abbr>" is not a link. Only
        // the first "<a" from at is examined: if it is not a complete tag with a later "</a>",
        // everything from at on stays text.
        const bool tagStart = open != std::string::npos && open + 2 < markup.size() &&
                              (markup[open + 2] == '>' || markup[open + 2] == ' ');
        const std::size_t tagEnd = tagStart ? markup.find('>', open) : std::string::npos;
        const std::size_t close = tagEnd != std::string::npos ? markup.find("</a>", tagEnd) : std::string::npos;
        if (close == std::string::npos) {
            addText(markup.substr(at));
            break;
        }
        addText(markup.substr(at, open - at));
        // The tag keeps what lies between "<a" and ">", such as ` href="x"`, for attribute() to
        // search.
        const std::string tag = markup.substr(open + 2, tagEnd - open - 2);
        parts.push_back({true, markup.substr(tagEnd + 1, close - tagEnd - 1), attribute(tag, "id"), attribute(tag, "href")});
        // Skips the four characters of "</a>".
        at = close + 4;
    }
    return parts;
}

ControlParts MakeLinkControl(const ControlTemplate&, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::RichText);
    label->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    // Links activated in the label only emit linkActivated, so the parent gets the click instead
    // of the address being opened.
    label->setOpenExternalLinks(false);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    ControlParts parts;
    parts.outer = parts.client = label;
    parts.classProc = std::make_unique<LinkClassProc>();
    parts.object = std::make_unique<CWnd>();
    return parts;
}

} // namespace plat
