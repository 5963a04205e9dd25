// The zone surface pool: which slot acquisition hands out, what release and showing do to it.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

#include "base/motion_error.h"
#include "core/zones/v2_zone_surface_pool.h"
#include "platform/gpu/device.h"
#include "platform/gpu/texture.h"

namespace zorvik {
namespace {

// Slots are only acquired, never released, so this drains every slot acquisition will give and
// records their indices in order.
std::vector<int> acquireAll(V2ZoneSurfacePool& pool) {
    std::vector<int> got;
    while (auto slot = pool.acquire()) got.push_back(slot->index);
    return got;
}

TEST(V2ZoneSurfacePool, AcquisitionSkipsTheFrontTheReservedAndSurfacesInUse) {
    struct Case {
        const char* name;
        int count;
        std::function<void(V2ZoneSurfacePool&)> before;
        std::vector<int> acquired;
        std::optional<int> front;
    };
    const std::vector<Case> cases = {
        {"fresh pool hands out slots in order", 3, [](V2ZoneSurfacePool&) {}, {0, 1, 2}, std::nullopt},
        {"a published slot is the front and skipped",
         3,
         [](V2ZoneSurfacePool& p) {
             // Acquiring gives slot 0, and releasing it published makes it the front.
             p.acquire();
             p.release(0, true);
         },
         {1, 2},
         0},
        {"a slot released unpublished can be acquired again",
         3,
         [](V2ZoneSurfacePool& p) {
             p.acquire();
             p.acquire();
             // Slot 0 is published as the front, while slot 1, released unpublished, returns to
             // the free slots; that is why {1, 2} comes back.
             p.release(0, true);
             p.release(1, false);
         },
         {1, 2},
         0},
        {"a one-slot pool whose slot is the front has nothing",
         1,
         [](V2ZoneSurfacePool& p) {
             p.acquire();
             p.release(0, true);
         },
         {},
         0},
        {"an empty pool has nothing", 0, [](V2ZoneSurfacePool&) {}, {}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh sRGB pool of c.count slots, each 8 × 4.
        V2ZoneSurfacePool pool(sharedMetalDevice(), V2FieldColor::srgb, c.count, 8, 4);
        c.before(pool);
        EXPECT_EQ(acquireAll(pool), c.acquired);
        EXPECT_EQ(pool.front(), c.front);
    }
}

TEST(V2ZoneSurfacePool, ASurfaceShownElsewhereIsSkippedUntilItsTokenGoes) {
    V2ZoneSurfacePool pool(sharedMetalDevice(), V2FieldColor::srgb, 2, 8, 4);
    // While this token lives, slot 0 counts as shown elsewhere. Only slot 1 can be acquired, and a
    // second acquire fails until the token is released.
    auto token = pool.slots()[0].surface->markShown();
    auto first = pool.acquire();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->index, 1);
    EXPECT_FALSE(pool.acquire());
    token.release();
    auto second = pool.acquire();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->index, 0);
}

// Two zones showing one pool (two displays of one picture) that rendered apart keep different
// fronts; the slot added for the second zone is left to draw into, where both would otherwise
// stand still for good.
TEST(V2ZoneSurfacePool, ZonesShowingOnePoolFromDifferentSlotsLeaveOneToDrawInto) {
    auto memory = V2ZoneSurfacePool::makeInMemory(V2FieldColor::srgb, V2ZoneSurfacePool::memorySlotCount(10), 8, 4);
    auto gpuPool = std::make_shared<V2ZoneSurfacePool>(sharedMetalDevice(), V2FieldColor::srgb, 2, 8, 4);
    for (const auto& pool : {memory, gpuPool}) {
        SCOPED_TRACE(pool->isInMemory() ? "in memory" : "on the GPU");
        pool->addShowingZone();
        // This check holds only if memorySlotCount(10) yields two slots, so that addShowingZone
        // brings the count to three.
        ASSERT_EQ(pool->slots().size(), 3u);
        const auto& added = pool->slots().back();
        EXPECT_EQ(added.index, 2);
        EXPECT_EQ(added.surface->width(), 8);
        EXPECT_EQ(added.surface->isInMemory(), pool->isInMemory());
        EXPECT_EQ(added.texture == nullptr, pool->isInMemory());
        // The tokens stay alive in `fronts` until the iteration ends. The first zone's slot 0
        // stays shown after the second zone publishes slot 1, which leaves only the added slot 2
        // to acquire.
        std::vector<gpu::Surface::ShowToken> fronts;  // each zone's last published frame
        for (int zone = 0; zone < 2; ++zone) {
            const auto slot = pool->acquire();
            ASSERT_TRUE(slot);
            fronts.push_back(slot->surface->markShown());
            pool->release(slot->index, true);
        }
        EXPECT_TRUE(pool->acquire()) << "no slot left to draw into";
    }
    auto empty = V2ZoneSurfacePool::makeInMemory(V2FieldColor::srgb, 0, 8, 4);
    empty->addShowingZone();
    EXPECT_TRUE(empty->slots().empty()) << "an empty pool stays empty";
}

TEST(V2ZoneSurfacePool, SurfacesTakeTheWholePixelsAlignedRowsAndTheColour) {
    // A size of 1000.7 × 3.9 is cut to 1000 × 3. Each row holds at least 4 bytes a pixel and is
    // rounded up to rowAlignment, and totalBytes is slots × height × bytesPerRow.
    V2ZoneSurfacePool pool(sharedMetalDevice(), V2FieldColor::p3, 2, 1000.7, 3.9);
    ASSERT_EQ(pool.slots().size(), 2u);
    const auto& surface = *pool.slots()[1].surface;
    EXPECT_EQ(pool.slots()[1].index, 1);
    EXPECT_EQ(surface.width(), 1000);
    EXPECT_EQ(surface.height(), 3);
    EXPECT_GE(surface.bytesPerRow(), 4000u);
    EXPECT_EQ(surface.bytesPerRow() % gpu::Surface::rowAlignment, 0u);
    EXPECT_EQ(surface.colorSpace(), ColorSpace::displayP3());
    EXPECT_EQ(pool.slots()[1].texture, surface.texture());
    EXPECT_EQ(pool.totalBytes(), 2 * 3 * surface.bytesPerRow());
    EXPECT_EQ(V2ZoneSurfacePool(sharedMetalDevice(), V2FieldColor::srgb, 0, 8, 8).totalBytes(), 0u);
}

TEST(V2ZoneSurfacePool, ASurfaceThatCannotBeMadeIsAnExportFailure) {
    // Each side must throw MotionError with exportFailed. A side of 0.5 is cut to zero, just as
    // 1000.7 became 1000. ADD_FAILURE fires only if the constructor returns.
    for (double side : {0.0, 0.5, -3.0, 1e9}) {
        SCOPED_TRACE(side);
        try {
            V2ZoneSurfacePool pool(sharedMetalDevice(), V2FieldColor::srgb, 3, side, 8);
            ADD_FAILURE() << "made a pool";
        } catch (const MotionError& error) {
            EXPECT_EQ(error.errorCase(), MotionError::Case::exportFailed);
        }
    }
}

// The CPU backend's pools: memory surfaces of the same size and colour without a texture; a
// pool that moves there keeps its identity, forgets its front (the layer keeps what it shows)
// and moves a slot reserved meanwhile when it comes back; a GL frame's texture is made once.
TEST(V2ZoneSurfacePool, MemoryPoolsAndPoolsMovedToMemory) {
    auto made = V2ZoneSurfacePool::makeInMemory(V2FieldColor::p3, 2, 40.5, 3);
    ASSERT_EQ(made->slots().size(), 2u);
    EXPECT_TRUE(made->isInMemory());
    for (const auto& slot : made->slots()) {
        EXPECT_TRUE(slot.surface->isInMemory());
        EXPECT_EQ(slot.texture, nullptr);
        EXPECT_NE(slot.surface->baseAddress(), nullptr);
        EXPECT_EQ(slot.surface->width(), 40);
        EXPECT_EQ(slot.surface->colorSpace(), ColorSpace::displayP3());
    }
    EXPECT_THROW(V2ZoneSurfacePool::makeInMemory(V2FieldColor::srgb, 1, 0.5, 8), MotionError);

    V2ZoneSurfacePool pool(sharedMetalDevice(), V2FieldColor::srgb, 3, 8, 4);
    const auto id = pool.id();
    // Slot 0 becomes the front and slot 1 stays reserved across moveToMemory. The reserved slot
    // keeps its GPU surface until its release, which then swaps in a memory surface without making
    // it the front.
    pool.acquire();
    pool.release(0, true);
    const auto reserved = pool.acquire();
    ASSERT_TRUE(reserved);
    const auto gpuSurface = reserved->surface;
    pool.moveToMemory();
    EXPECT_EQ(pool.id(), id);
    EXPECT_EQ(pool.front(), std::nullopt);
    EXPECT_TRUE(pool.slots()[0].surface->isInMemory());
    EXPECT_EQ(pool.slots()[1].surface, gpuSurface) << "still being drawn";
    pool.release(1, true);
    EXPECT_TRUE(pool.slots()[1].surface->isInMemory());
    EXPECT_EQ(pool.front(), std::nullopt) << "the frame drawn on the GPU is not a memory slot's";

    const auto target = pool.readBackTarget(2, sharedMetalDevice());
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(target->width(), 8);
    // A second call with the same index returns the same target. The total then adds that target's
    // bytes to 3 slots × 4 rows × bytesPerRow.
    EXPECT_EQ(pool.readBackTarget(2, sharedMetalDevice()), target);
    EXPECT_EQ(pool.totalBytes(), 3 * 4 * pool.slots()[0].surface->bytesPerRow() + target->byteCount());
}

TEST(V2ZoneSurfacePool, EveryPoolHasItsOwnIdentity) {
    V2ZoneSurfacePool a(sharedMetalDevice(), V2FieldColor::srgb, 1, 4, 4);
    V2ZoneSurfacePool b(sharedMetalDevice(), V2FieldColor::srgb, 1, 4, 4);
    EXPECT_NE(a.id(), b.id());
}

}  // namespace
}  // namespace zorvik
