#include <QApplication>

#include "app/Unit1.h"
#include "support/FormsFixture.h"

TEST_F(FormsTest, StartsWithNoPicture) {
    EXPECT_FALSE(PicturePresent(Working()));
    EXPECT_EQ(State().Tool, ToolSelect);
    EXPECT_EQ(State().DragMode, DragIdle);
}
