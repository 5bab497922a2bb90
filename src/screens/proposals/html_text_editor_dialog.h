#pragma once

#include "services/model/html_text_segments.h"

#include <QDialog>
#include <QList>

class QPlainTextEdit;

namespace quillora {

// "Редактировать текст КП для …": one field per text block of the proposal; the markup
// around the blocks stays as it is.
class HtmlTextEditorDialog : public QDialog {
    Q_OBJECT
public:
    HtmlTextEditorDialog(const QString &firmName, const QList<HtmlTextSegments::Segment> &segments,
                         QWidget *parent);
    QStringList texts() const;
    QList<QPlainTextEdit *> fields() const { return m_fields; }

private:
    QList<QPlainTextEdit *> m_fields;
};

} // namespace quillora
