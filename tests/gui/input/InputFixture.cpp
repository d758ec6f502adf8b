#include "InputFixture.h"

#include <QApplication>
#include <QDialog>
#include <QTimer>

#include <memory>

void InputTest::SetUp() {
    FormsTest::SetUp();
    TBitmap b;
    FillPattern(b, 60, 50, pf24bit);
    LoadPicture(b); // the commands that show dialogs are enabled only with a picture
}

QPoint InputTest::ViewPoint(int x, int y) const {
    return Form1->Image1->mapTo(Form1, QPoint(x, y));
}

void InputTest::AnswerFileDialogByKeys(const QString& typed) {
    WhenModal([typed](QWidget*) {
        TypeText(typed);
        TypeKey(Qt::Key_Return);
    });
}

bool InputTest::WithDialog(const std::function<void()>& command,
                           const std::function<void(QWidget*)>& body) {
    auto called = std::make_shared<bool>(false);
    WhenModal([body, called](QWidget* w) {
        *called = true;
        body(w);
        // A dialog that body left open (a check failed) is closed a moment later.
        QTimer::singleShot(0, w, [w] {
            if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible())
                d->reject();
        });
    });
    command();
    Idle();
    return *called;
}
