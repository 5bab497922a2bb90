#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace quillora {

// Puts a stored proposal into a fixed document again (the head and tail given), keeping what
// the proposal says. The proposal is read as a browser reads it; its content is the part after
// a "Наши предложения" heading of its section block, or of a whole document what its body
// holds inside the blocks the document adds again (nested documents of earlier rounds
// unwrapped), or else the whole text. A split is taken only when the new document shows every
// word, picture and field the proposal showed, in the same order, less the heading and the
// blocks that the new document holds word for word; when no split keeps them, the proposal is
// left as it is, as is a proposal whose elements nest deeper than a browser builds its tree.
// Linear in the proposal's length; holds nothing shared, so it runs on any thread.
class ProposalReformatter {
public:
    // The style sheets in head, and in otherFrameHeads (the heads of documents that earlier
    // versions put proposals in), are the frames' own; any other style sheet of a proposal's
    // head stays with its content, as does text that its rules draw.
    ProposalReformatter(QString head, QString tail, const QStringList &otherFrameHeads = {});

    // The new document, or none when the proposal cannot be split without losing text.
    std::optional<QString> reformat(const QString &proposal) const;

private:
    bool keepsText(const QString &content, const QString &text) const;

    QString m_head;
    QString m_tail;
    QString m_textBefore;
    QString m_textAfter;
    // The words of the document's own header, unsubscribe and footer blocks.
    QString m_headerText;
    QString m_unsubscribeText;
    QString m_footerText;
    QSet<QString> m_frameStyles;
};

} // namespace quillora
