#pragma once

#include <QButtonGroup>
#include <QDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QStringList>

// Modal results of the program's dialogs.
inline constexpr int mrOk = 1;
inline constexpr int mrCancel = 2;

// A dialog form: ShowModal runs it modally and gives 1 for OK, 2 for Cancel or any other
// way of closing it.
class TDialog : public QDialog {
    Q_OBJECT
  public:
    explicit TDialog(QWidget* parent = nullptr);
    int ShowModal();
    int ModalResult() const { return modalResult_; }

  protected:
    // Connects the buttons named OKBtn and CancelBtn to closing with OK and Cancel, and lets
    // Enter press the focused button.
    void BindButtons();
    // The OK (default) and Cancel buttons, named OKBtn and CancelBtn, at the right of a row
    // for the dialog's layout; BindButtons connects them.
    QHBoxLayout* OkCancelRow();
    void showEvent(QShowEvent* event) override;

  private:
    int modalResult_ = 0;
};

// Gives every label of window that no layout places at least the size of its text in the font
// in use, keeping its top-left corner: the layouts' labels size themselves to their text, so a
// font wider than the one they were drawn with must not cut them off.
void FitLabels(QWidget* window);

// A framed group of radio buttons made from a list of item texts, laid out in columns, with
// the selection as an item index (-1 for none).
class TRadioGroup : public QGroupBox {
    Q_OBJECT
    Q_PROPERTY(QStringList items READ Items WRITE SetItems)
    Q_PROPERTY(int columns READ Columns WRITE SetColumns)
    Q_PROPERTY(int itemIndex READ ItemIndex WRITE SetItemIndex)
  public:
    explicit TRadioGroup(QWidget* parent = nullptr);

    QStringList Items() const { return items_; }
    void SetItems(const QStringList& items);
    int Columns() const { return columns_; }
    void SetColumns(int columns);
    int ItemIndex() const;
    void SetItemIndex(int index);
    QAbstractButton* Button(int index) const;

  private:
    void Rebuild();
    QStringList items_;
    int columns_ = 1;
    int index_ = -1;
    QButtonGroup group_;
};
