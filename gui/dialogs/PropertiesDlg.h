#pragma once

#include <QList>
#include <QPair>
#include <QString>

#include "toolkit/TDialog.h"

class QFormLayout;
class QPushButton;

// File > Properties: what the picture and its file are, one row of text each, with a Close
// button (Enter and Escape close it as well).
class TPropertiesDlg : public TDialog {
    Q_OBJECT
  public:
    explicit TPropertiesDlg(QWidget* owner = nullptr);

    // The rows: a caption ("Size on disk") and its text. A long text that has no spaces
    // (a folder's name) is shortened in its middle, and shown whole as its tip.
    void SetRows(const QList<QPair<QString, QString>>& rows);
    // The text of the row with that caption; empty when there is none.
    QString RowText(const QString& caption) const;

    QPushButton* OKBtn = nullptr;

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    QFormLayout* form_ = nullptr;
    QList<QPair<QString, QString>> rows_;
};
