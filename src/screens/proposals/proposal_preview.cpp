/*
 * Shows a proposal's HTML as a scrolling column of styled boxes built from widgets. setHtml hands
 * the text to ProposalPreviewParser. buildColumn then makes a title frame and one frame per parsed
 * box; buildBox and addElement fill each frame with labels. If parsing or building throws, showRaw
 * shows the whole text as plain monospace instead. m_title and m_raw tell which of the two views
 * is current. Rich labels escape every piece of text, and their link clicks go through launchLink,
 * which passes only http, https and mailto addresses to QDesktopServices.
 */
#include "screens/proposals/proposal_preview.h"

#include "platform/console.h"
#include "screens/common/theme.h"

#include <QDesktopServices>
#include <QFontDatabase>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QUrl>
#include <QVBoxLayout>

#include <exception>

using namespace Qt::StringLiterals;

namespace quillora {

namespace {

using Parser = ProposalPreviewParser;

// Vertical gap in pixels between the title frame and each box of the column.
constexpr int kBoxGap = 20;

// Name of the theme's primary colour, used for the title background, headings, bullets and links.
// It is looked up again on each call, so it follows the theme at the time of building.
QString accent()
{
    return Theme::primary().name();
}

// Stylesheet scoped by object name, so that it styles this frame only and not frames nested inside
// it. The second rule clears border and background on the frame's labels, so the box border is not
// drawn again around each label. An empty border adds no border rule at all. This is how the title
// box gets only a fill.
QString boxStyle(const QString &name, const QString &background, const QString &border)
{
    QString style = u"QFrame#"_s + name + u" { background-color: "_s + background + u"; border-radius: 10px;"_s;
    if (!border.isEmpty())
        style += u" border: 1px solid "_s + border + u";"_s;
    return style + u" } QFrame#"_s + name + u" QLabel { border: none; background: transparent; }"_s;
}

// Turns a line's runs into rich text. Plain runs are HTML-escaped. Each link becomes an anchor
// whose target and label are both escaped, so a quote or angle bracket in the model's text cannot
// open a new tag or attribute.
QString runsToRichText(const Parser::Line &runs)
{
    QString html;
    for (const Parser::Run &run : runs) {
        if (!run.isLink()) {
            html += run.text.toHtmlEscaped();
            continue;
        }
        html += u"<a href=\""_s + run.target.toHtmlEscaped() + u"\" style=\"color:"_s + accent()
                + u"; font-weight:600; text-decoration:underline;\">"_s + run.text.toHtmlEscaped() + u"</a>"_s;
    }
    return html;
}

} // namespace

// setWidgetResizable makes the column follow the viewport's width. With the horizontal scroll bar
// off, long lines wrap instead of scrolling sideways.
ProposalPreview::ProposalPreview(OptionSet options, QWidget *parent) : QScrollArea(parent), m_options(options)
{
    setObjectName(u"ProposalPreview"_s);
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Builds a column for empty text at once, so the area never stands without a widget. With no
    // h1 the title is the parser's default title.
    setHtml(QString());
}

// Construction first builds the empty column, which setHtml then replaces. Without a parent, the
// caller owns the returned widget until it is placed in a layout.
ProposalPreview *ProposalPreview::buildBeautifulPreview(const QString &html, OptionSet options, QWidget *parent)
{
    auto *preview = new ProposalPreview(options, parent);
    preview->setHtml(html);
    return preview;
}

QString ProposalPreview::titleText() const
{
    // Empty while the raw text is shown, since showRaw clears m_title.
    return m_title ? m_title->text() : QString();
}

void ProposalPreview::setHtml(const QString &html)
{
    // Cleared before building: if buildColumn throws, m_title must not point at a label of the
    // column about to be replaced.
    m_title = nullptr;
    m_raw = false;
    try {
        buildColumn(html);
    } catch (const std::exception &error) {
        // Only the proposals screen logs the parse failure; both screens fall back to the raw
        // text.
        if (m_options == OptionSet::ProposalsScreen)
            Console::print(u"ProposalPreview: Error parsing HTML content: "_s + QString::fromUtf8(error.what()));
        showRaw(html);
    }
}

void ProposalPreview::buildColumn(const QString &html)
{
    // Parsing comes first: if it throws, nothing has been created yet and the current widget stays
    // until showRaw replaces it.
    const Parser::Content content = Parser::parse(html, m_options);

    auto *column = new QWidget;
    column->setObjectName(u"previewColumn"_s);
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(kBoxGap);

    // The title box uses the accent colour as its fill and has no border; its white text depends
    // on that fill.
    auto *titleBox = new QFrame;
    titleBox->setObjectName(u"previewTitleBox"_s);
    titleBox->setStyleSheet(boxStyle(titleBox->objectName(), accent(), {}));
    auto *titleLayout = new QVBoxLayout(titleBox);
    titleLayout->setContentsMargins(20, 20, 20, 20);
    m_title = new QLabel(content.title);
    m_title->setObjectName(u"previewTitle"_s);
    // Plain text, so whatever the title holds after tag stripping is never read as markup again.
    m_title->setTextFormat(Qt::PlainText);
    m_title->setWordWrap(true);
    m_title->setAlignment(Qt::AlignCenter);
    m_title->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_title->setStyleSheet(u"color: white; font-size: 28px; font-weight: bold;"_s);
    if (m_options == OptionSet::ProposalsScreen) {
        // The effect is parented to the label, so it is deleted with the label when the column is
        // replaced.
        auto *shadow = new QGraphicsDropShadowEffect(m_title);
        shadow->setBlurRadius(4);
        shadow->setOffset(1, 1);
        shadow->setColor(QColor(0, 0, 0, 64));
        m_title->setGraphicsEffect(shadow);
    }
    titleLayout->addWidget(m_title);
    layout->addWidget(titleBox);

    for (const Parser::Box &box : content.boxes)
        layout->addWidget(buildBox(box));
    // Trailing stretch keeps the boxes at the top when they are shorter than the viewport.
    layout->addStretch(1);

    // Replacing the widget deletes the column of the previous text.
    setWidget(column);
}

// Builds one box frame. The box kind chooses the object name, which scopes the frame's stylesheet,
// and the colours. Company information gets a fixed caption above its elements. Unsubscribe and
// footer boxes centre their text, and every other kind stays left-aligned. Only the main box on
// the proposals screen gets a shadow.
QWidget *ProposalPreview::buildBox(const Parser::Box &box)
{
    auto *frame = new QFrame;
    auto *layout = new QVBoxLayout(frame);
    layout->setContentsMargins(20, 16, 20, 16);
    layout->setSpacing(0);
    Qt::Alignment alignment = Qt::AlignLeft;
    switch (box.kind) {
    case Parser::Box::Kind::CompanyInfo: {
        frame->setObjectName(u"previewCompanyInfoBox"_s);
        frame->setStyleSheet(boxStyle(frame->objectName(), u"#e3f2fd"_s, {}));
        auto *caption = new QLabel(u"Информация о компании"_s);
        caption->setObjectName(u"previewCaption"_s);
        caption->setStyleSheet(u"color: #0d47a1; font-size: 22px; font-weight: bold;"_s);
        layout->addWidget(caption);
        layout->addSpacing(10);
        break;
    }
    case Parser::Box::Kind::Main:
        frame->setObjectName(u"previewMainBox"_s);
        frame->setStyleSheet(boxStyle(frame->objectName(), u"#ffffff"_s, u"#e0e0e0"_s));
        if (m_options == OptionSet::ProposalsScreen) {
            auto *shadow = new QGraphicsDropShadowEffect(frame);
            shadow->setBlurRadius(10);
            shadow->setOffset(0, 2);
            shadow->setColor(QColor(0, 0, 0, 26));
            frame->setGraphicsEffect(shadow);
        }
        break;
    case Parser::Box::Kind::Unsubscribe:
        frame->setObjectName(u"previewUnsubscribeBox"_s);
        frame->setStyleSheet(boxStyle(frame->objectName(), u"#fff3e0"_s, u"#ffb74d"_s));
        alignment = Qt::AlignHCenter;
        break;
    case Parser::Box::Kind::Footer:
        frame->setObjectName(u"previewFooterBox"_s);
        frame->setStyleSheet(boxStyle(frame->objectName(), u"#f5f5f5"_s, u"#e0e0e0"_s));
        alignment = Qt::AlignHCenter;
        break;
    }
    // Elements arrive in the parser's order: headings, then paragraph groups, lists and leftovers.
    for (const Parser::Element &element : box.elements)
        addElement(layout, element, alignment);
    return frame;
}

void ProposalPreview::addElement(QVBoxLayout *layout, const Parser::Element &element, Qt::Alignment alignment)
{
    // Each kind adds its own labels and spacing to the box layout. Headings get 15 px above and 10
    // below. Paragraph and leftover lines use 150% line height, and list items use 140%. Each list
    // item also gets 8 px after it, and each group closes with 15 px, or 10 px for a leftover.
    switch (element.kind) {
    case Parser::Element::Kind::Heading: {
        auto *heading = new QLabel(element.heading);
        heading->setObjectName(u"previewHeading"_s);
        heading->setTextFormat(Qt::PlainText);
        heading->setWordWrap(true);
        // The heading takes the box's alignment, so it is centred in unsubscribe and footer boxes.
        heading->setAlignment(alignment);
        heading->setTextInteractionFlags(Qt::TextSelectableByMouse);
        heading->setStyleSheet(u"color: "_s + accent() + u"; font-weight: bold; font-size: "_s
                               + QString::number(element.fontSize) + u"px;"_s);
        layout->addSpacing(15);
        layout->addWidget(heading);
        layout->addSpacing(10);
        break;
    }
    case Parser::Element::Kind::Paragraphs:
        for (const Parser::Line &line : element.lines) {
            QLabel *label = richLabel(line, 150, alignment);
            label->setObjectName(u"previewLine"_s);
            layout->addWidget(label);
        }
        layout->addSpacing(15);
        break;
    case Parser::Element::Kind::List:
        for (const Parser::Line &item : element.lines) {
            // Bullet and text sit in a row: the bullet keeps its width at the top, and the text
            // takes stretch 1 so it wraps beside it.
            auto *row = new QHBoxLayout;
            row->setSpacing(0);
            auto *bullet = new QLabel(u"• "_s);
            bullet->setObjectName(u"previewBullet"_s);
            bullet->setStyleSheet(u"color: "_s + accent() + u"; font-size: 16px;"_s);
            row->addWidget(bullet, 0, Qt::AlignTop);
            QLabel *label = richLabel(item, 140, alignment);
            label->setObjectName(u"previewItem"_s);
            row->addWidget(label, 1);
            layout->addLayout(row);
            layout->addSpacing(8);
        }
        layout->addSpacing(15);
        break;
    case Parser::Element::Kind::Leftover:
        for (const Parser::Line &line : element.lines) {
            QLabel *label = richLabel(line, 150, alignment);
            label->setObjectName(u"previewLeftover"_s);
            layout->addWidget(label);
        }
        layout->addSpacing(10);
        break;
    }
}

// Wraps the escaped runs in a div that carries the line height and alignment, since QLabel rich
// text takes line-height only from the markup. Any alignment with the AlignHCenter bit becomes
// center; every other alignment becomes left.
QLabel *ProposalPreview::richLabel(const Parser::Line &runs, int lineHeightPercent, Qt::Alignment alignment)
{
    const QString align = alignment & Qt::AlignHCenter ? u"center"_s : u"left"_s;
    auto *label = new QLabel;
    label->setTextFormat(Qt::RichText);
    label->setText(u"<div style=\"line-height:"_s + QString::number(lineHeightPercent) + u"%;\" align=\""_s + align
                   + u"\">"_s + runsToRichText(runs) + u"</div>"_s);
    label->setWordWrap(true);
    label->setAlignment(alignment | Qt::AlignTop);
    // Links are never opened by the label itself: every click goes through linkActivated and the
    // filter in launchLink.
    label->setOpenExternalLinks(false);
    label->setTextInteractionFlags(Qt::TextBrowserInteraction);
    label->setStyleSheet(u"font-size: 16px; color: #333333;"_s);
    // The connection has this preview as its context, so it ends when the preview is destroyed
    // together with its labels.
    connect(label, &QLabel::linkActivated, this, [](const QString &target) { launchLink(target); });
    return label;
}

// Fallback view: the text is shown as characters, with no markup read, in a 12 px fixed-width
// system font.
void ProposalPreview::showRaw(const QString &html)
{
    auto *raw = new QLabel(html);
    raw->setObjectName(u"previewRaw"_s);
    raw->setTextFormat(Qt::PlainText);
    raw->setWordWrap(true);
    raw->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    raw->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(12);
    raw->setFont(font);
    // The column, and with it the title label, is deleted by the setWidget below, so the pointer
    // is cleared first.
    m_title = nullptr;
    m_raw = true;
    setWidget(raw);
}

bool ProposalPreview::isLaunchable(const QUrl &url)
{
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme();
    if (scheme == u"http"_s || scheme == u"https"_s)
        return !url.host().isEmpty();
    if (scheme == u"mailto"_s)
        return !url.path().isEmpty();
    return false;
}

void ProposalPreview::launchLink(const QString &target)
{
    try {
        // Strict parsing turns URLs that tolerant mode would repair into invalid ones, and these
        // are refused below with the parser's error text.
        const QUrl url(target, QUrl::StrictMode);
        if (!url.isValid()) {
            Console::print(u"ProposalPreview: Error launching URL: "_s + target + u" -> "_s + url.errorString());
            return;
        }
        // A model writes these links: anything but a web or mail address (a local file, a
        // script URL, another program's scheme) is not handed to the platform.
        if (!isLaunchable(url)) {
            Console::print(u"ProposalPreview: Error launching URL: "_s + target
                           + u" -> only http, https and mailto addresses are opened"_s);
            return;
        }
        // Reached only for addresses isLaunchable accepted; the exception handler keeps the static
        // method from throwing into a signal connection.
        QDesktopServices::openUrl(url);
    } catch (const std::exception &error) {
        Console::print(u"ProposalPreview: Error launching URL: "_s + target + u" -> "_s + QString::fromUtf8(error.what()));
    }
}

} // namespace quillora
