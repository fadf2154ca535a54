// Tests of the frame preview: which frames are drawn, dropped or thrown away, on the offscreen platform.
#include "app/camera/capture/frame_preview.h"

#include "tests/support/event_pump.h"
#include "tests/support/test_support.h"

#include <QApplication>
#include <QDir>
#include <QFuture>
#include <QPromise>

#include <qcoro/qcorofuture.h>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

// Drives the preview with small grey frames and mostly with a converter whose results the test
// releases itself. Each frame that gets past the state's checks is recorded in HeldConversions, so
// the length of its list counts the conversions started, and a dropped frame leaves it unchanged.
// Finishing a conversion fulfils its promise and pumps events, which lets the waiting coroutines
// store the image and call the redraw. One test uses the default converter instead, to cover the
// thread-pool path and the pixel values.
Frame greyFrame(int w, int h, char value)
{
    return Frame(w, h, QByteArray(w * h, value));
}

// Conversions the test finishes by hand.
class HeldConversions {
public:
    FramePreviewState::Converter converter()
    {
        // Frame and promise are appended together, so index i means the same conversion in both
        // lists. The closure captures this, so the object must outlive every call of the
        // converter.
        return [this](Frame frame) {
            frames.push_back(frame);
            // Shared ownership keeps the promise alive after the lambda returns; destroying an
            // unfinished QPromise would cancel its future.
            auto promise = std::make_shared<QPromise<QImage>>();
            promise->start();
            promises.push_back(promise);
            return awaitImage(promise->future());
        };
    }
    // A free coroutine, so nothing it touches after resuming lives in the (possibly gone) closure.
    static QCoro::Task<QImage> awaitImage(QFuture<QImage> future)
    {
        const QImage image = co_await future;
        co_return image;
    }
    // Finishes conversion i with a picture of the frame's size.
    void finish(std::size_t i)
    {
        QImage image(frames.at(i).width(), frames.at(i).height(), QImage::Format_RGBA8888);
        image.fill(Qt::gray);
        promises.at(i)->addResult(image);
        promises.at(i)->finish();
        // The waiting coroutine resumes from the event loop, so without this the state would still
        // be busy when finish returns.
        test::pumpEvents(10);
    }

    std::vector<Frame> frames;
    std::vector<std::shared_ptr<QPromise<QImage>>> promises;
};

TEST(FramePreviewStateTest, DropsFramesWhileBusyHiddenOrInTheBackground)
{
    HeldConversions held;
    Broadcast<Frame> stream;
    int redraws = 0;
    FramePreviewState state([&redraws] { ++redraws; }, held.converter());
    state.setStream(&stream);

    // The widths tell the frames apart: a current image of 4 x 2 proves that the first was drawn
    // and the 6 x 2 one was not kept for later.
    stream.add(greyFrame(4, 2, 10));
    EXPECT_TRUE(state.busy());
    stream.add(greyFrame(6, 2, 20));  // arrives during the conversion: dropped
    held.finish(0);
    EXPECT_FALSE(state.busy());
    ASSERT_TRUE(state.currentImage().has_value());
    EXPECT_EQ(state.currentImage()->size(), QSize(4, 2));
    EXPECT_EQ(held.frames.size(), 1u);
    EXPECT_EQ(redraws, 1);

    struct Case {
        std::optional<AppLifecycleState> lifecycle;
        bool animations;
        bool converts;
    };
    const Case cases[] = {
        {AppLifecycleState::paused, true, false},
        {AppLifecycleState::hidden, true, false},
        {AppLifecycleState::detached, true, false},
        {AppLifecycleState::resumed, false, false},
        {AppLifecycleState::inactive, true, true},
        {std::nullopt, true, true},
        {AppLifecycleState::resumed, true, true},
    };
    for (const Case &c : cases) {
        state.setLifecycle(c.lifecycle);
        state.setAnimationsOn(c.animations);
        // The count before the add is also the index of the conversion this frame would start,
        // which finish uses below.
        const std::size_t before = held.frames.size();
        stream.add(greyFrame(8, 2, 30));
        EXPECT_EQ(held.frames.size(), before + (c.converts ? 1 : 0));
        // An unfinished conversion would leave the state busy, and the next case's frame would be
        // dropped for that reason instead of its own settings.
        if (c.converts) {
            held.finish(before);
        }
        // The last picture stays on show while frames are dropped.
        EXPECT_TRUE(state.currentImage().has_value());
    }
}

TEST(FramePreviewStateTest, SameStreamKeepsItsSubscriptionAnotherResubscribes)
{
    HeldConversions held;
    Broadcast<Frame> first;
    Broadcast<Frame> second;
    FramePreviewState state({}, held.converter());
    state.setStream(&first);
    EXPECT_EQ(first.listenerCount(), 1);
    state.setStream(&first);
    EXPECT_EQ(first.listenerCount(), 1);
    state.setStream(&second);
    EXPECT_EQ(first.listenerCount(), 0);
    EXPECT_EQ(second.listenerCount(), 1);
    // A frame on the replaced stream must no longer reach the converter.
    first.add(greyFrame(2, 2, 1));
    EXPECT_TRUE(held.frames.empty());
}

TEST(FramePreviewStateTest, EndingDuringAConversionDrawsNothing)
{
    HeldConversions held;
    Broadcast<Frame> stream;
    int redraws = 0;
    {
        FramePreviewState state([&redraws] { ++redraws; }, held.converter());
        state.setStream(&stream);
        stream.add(greyFrame(4, 2, 10));
    }
    EXPECT_EQ(stream.listenerCount(), 0);
    // The coroutine outlives the state: it resumes here, finds the alive flag gone and returns
    // before it could call the redraw.
    held.finish(0);
    EXPECT_EQ(redraws, 0);
}

TEST(FramePreviewStateTest, RealConversionMakesGreyRgba)
{
    Broadcast<Frame> stream;
    bool drawn = false;
    FramePreviewState state([&drawn] { drawn = true; });
    state.setStream(&stream);
    stream.add(greyFrame(3, 2, char(77)));
    // The conversion runs on a pool thread: wait for it by the clock, not by a count of loop turns.
    ASSERT_TRUE(test::waitUntil([&drawn] { return drawn; }, 10000));
    ASSERT_TRUE(state.currentImage().has_value());
    EXPECT_EQ(state.currentImage()->size(), QSize(3, 2));
    // The last pixel of the 3 x 2 picture: a grey byte of 77 becomes equal red, green and blue
    // with full alpha.
    EXPECT_EQ(state.currentImage()->pixel(2, 1), qRgba(77, 77, 77, 255));
}

TEST(FramePreviewTest, EmptyBoxUntilTheFirstPictureThenStretched)
{
    HeldConversions held;
    Broadcast<Frame> stream;
    FramePreview view(&stream, nullptr, held.converter());
    view.resize(60, 100);
    stream.add(greyFrame(4, 2, 10));
    EXPECT_TRUE(held.frames.empty());  // not shown yet: nobody can see it
    view.show();
    test::pumpEvents(10);
    EXPECT_FALSE(view.state().currentImage().has_value());
    const QImage before = view.grab().toImage();
    EXPECT_EQ(before.size(), QSize(60, 100));

    stream.add(greyFrame(4, 2, 10));
    ASSERT_EQ(held.frames.size(), 1u);
    // Finished by hand instead of through finish, whose grey fill would be harder to tell from an
    // empty widget than red.
    QImage picture(4, 2, QImage::Format_RGBA8888);
    picture.fill(Qt::red);
    held.promises.at(0)->addResult(picture);
    held.promises.at(0)->finish();
    test::pumpEvents(10);
    const QImage shown = view.grab().toImage();
    // Points near opposite corners show that the picture fills the box regardless of its
    // proportions. Scaled in proportion, 4 x 2 would cover only 60 x 30 of the 60 x 100 view and
    // miss at least one of them.
    EXPECT_EQ(QColor(shown.pixel(2, 2)), QColor(Qt::red));
    EXPECT_EQ(QColor(shown.pixel(57, 97)), QColor(Qt::red));
    // For a person to look at.
    const QString shots = qEnvironmentVariable("TANDREL_TEST_TMP");
    if (!shots.isEmpty() && QDir().mkpath(shots)) {
        shown.save(shots + u"/frame_preview.png"_s);
    }

    // Hiding switches conversion off again, so the count stays at the one frame taken while the
    // view was visible.
    view.hide();
    stream.add(greyFrame(4, 2, 10));
    EXPECT_EQ(held.frames.size(), 1u);
}

}  // namespace
}  // namespace tandrel
