#pragma once

// Frames of a zone drawn by its GL pass on the software device and by its CPU pass, and their
// comparison: within 3 codes per channel on 99.5 % of pixels and 12 anywhere. A mismatch writes
// both frames and their difference as PNGs under the test's temporary folder.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "core/zones/v2_pass_cpu.h"
#include "platform/gpu/command_buffer.h"
#include "platform/gpu/device.h"
#include "platform/gpu/texture.h"
#include "platform/graphics/image.h"
#include "platform/graphics/png_encode.h"

namespace zorvik::test {

// BGRA8 premultiplied pixels, rows packed.
struct Frame {
    int width = 0, height = 0;
    std::vector<std::uint32_t> pixels;
    std::uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
    bool blank() const {
        return std::all_of(pixels.begin(), pixels.end(), [](std::uint32_t p) { return p == 0; });
    }
};

// One GL pass's frame: `encode` clears and draws into a fresh BGRA8 target of the size.
inline Frame glFrame(int width, int height,
                     const std::function<bool(gpu::CommandBuffer&, const std::shared_ptr<gpu::Texture>&)>& encode) {
    const auto device = gpu::sharedDevice();
    const auto target = device->makeTexture(
        {gpu::TextureType::texture2D, gpu::PixelFormat::bgra8Unorm, width, height, 1, gpu::shaderRead | gpu::renderTarget});
    const auto commands = device->makeCommandBuffer();
    EXPECT_TRUE(encode(*commands, target));
    commands->commit();
    commands->waitUntilCompleted();
    EXPECT_EQ(commands->status(), gpu::CommandBufferStatus::completed) << commands->errorMessage();
    const std::vector<std::uint8_t> bytes = target->readBytes();
    Frame frame{width, height, std::vector<std::uint32_t>(bytes.size() / 4)};
    std::copy_n(bytes.data(), frame.pixels.size() * 4, reinterpret_cast<std::uint8_t*>(frame.pixels.data()));
    return frame;
}

inline constexpr std::uint32_t kGuard = 0xA5C3E1F7u;
inline constexpr int kGuardBand = 5;

// A target with guard pixels around the frame (and between its rows); the pass draws `rects`,
// each on its own thread when there are several, as a worker pool splits a frame.
struct GuardedTarget {
    int width, height, stride;
    std::vector<std::uint32_t> memory;

    GuardedTarget(int w, int h) : width(w), height(h), stride(w + 2 * kGuardBand) {
        memory.assign(static_cast<std::size_t>(stride) * (h + 2 * kGuardBand), kGuard);
    }
    std::size_t origin() const { return static_cast<std::size_t>(kGuardBand) * stride + kGuardBand; }
    std::span<std::uint32_t> span() {
        return {memory.data() + origin(), static_cast<std::size_t>(height - 1) * stride + width};
    }
    std::uint32_t at(int x, int y) const { return memory[origin() + static_cast<std::size_t>(y) * stride + x]; }

    void draw(V2CpuPass& pass, double time, const std::vector<PixelRect>& rects) {
        const V2ZoneFrameInputs inputs{time, {}, {static_cast<double>(width), static_cast<double>(height)}};
        if (rects.size() == 1) {
            pass.render(inputs, span(), stride, rects[0]);
            return;
        }
        std::vector<std::thread> workers;
        for (const PixelRect& rect : rects)
            workers.emplace_back([&, rect] { pass.render(inputs, span(), stride, rect); });
        for (auto& worker : workers) worker.join();
    }
    // Pixels of the target outside `inside` (and every guard pixel) that are no longer the guard.
    int touchedOutside(const PixelRect& inside) const {
        int touched = 0;
        for (int y = -kGuardBand; y < height + kGuardBand; ++y)
            for (int x = -kGuardBand; x < stride - kGuardBand; ++x) {
                const bool in = x >= inside.x0 && x < inside.x1 && y >= inside.y0 && y < inside.y1;
                const auto value = memory[static_cast<std::size_t>(y + kGuardBand) * stride + (x + kGuardBand)];
                touched += !in && value != kGuard;
            }
        return touched;
    }
    Frame frame() const {
        Frame f{width, height, std::vector<std::uint32_t>(static_cast<std::size_t>(width) * height)};
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) f.pixels[static_cast<std::size_t>(y) * width + x] = at(x, y);
        return f;
    }
};

// The whole frame drawn as a worker pool would: a band of rows, then the rest in two columns.
inline Frame cpuFrame(V2CpuPass& pass, int width, int height, double time) {
    GuardedTarget target(width, height);
    const int band = height / 3, half = width / 2;
    target.draw(pass, time, {{0, 0, width, band}, {0, band, half, height}, {half, band, width, height}});
    EXPECT_EQ(target.touchedOutside({0, 0, width, height}), 0);
    return target.frame();
}

inline void writeFrame(const Frame& frame, const std::string& path) {
    std::vector<std::uint8_t> bytes(frame.pixels.size() * 4);
    std::copy_n(reinterpret_cast<const std::uint8_t*>(frame.pixels.data()), bytes.size(), bytes.data());
    Image::Description d;
    d.width = frame.width;
    d.height = frame.height;
    d.bytesPerRow = static_cast<std::size_t>(frame.width) * 4;
    writePNG(path, *Image::make(d, std::move(bytes)));
}

// Each channel's difference × 16, opaque.
inline Frame differenceFrame(const Frame& a, const Frame& b) {
    Frame d{a.width, a.height, std::vector<std::uint32_t>(a.pixels.size())};
    for (std::size_t i = 0; i < a.pixels.size(); ++i) {
        std::uint32_t out = 0xFF000000u;
        for (int shift = 0; shift < 24; shift += 8) {
            const int ca = static_cast<int>((a.pixels[i] >> shift) & 255), cb = static_cast<int>((b.pixels[i] >> shift) & 255);
            const int ab = std::abs(static_cast<int>(a.pixels[i] >> 24) - static_cast<int>(b.pixels[i] >> 24));
            out |= static_cast<std::uint32_t>(std::min(255, 16 * std::max(std::abs(ca - cb), ab))) << shift;
        }
        d.pixels[i] = out;
    }
    return d;
}

struct Agreement {
    int worst = 0;               // the largest difference of any channel
    std::size_t beyondThree = 0; // pixels with a channel more than 3 apart
};

inline Agreement agreement(const Frame& a, const Frame& b) {
    Agreement out;
    for (std::size_t i = 0; i < a.pixels.size(); ++i) {
        int pixelWorst = 0;
        for (int shift = 0; shift < 32; shift += 8)
            pixelWorst = std::max(pixelWorst, std::abs(static_cast<int>((a.pixels[i] >> shift) & 255) -
                                                       static_cast<int>((b.pixels[i] >> shift) & 255)));
        out.worst = std::max(out.worst, pixelWorst);
        out.beyondThree += pixelWorst > 3;
    }
    return out;
}

// Expects the CPU frame within tolerance of the GL frame; otherwise writes both and their
// difference and names where.
inline void expectAgreement(const Frame& cpu, const Frame& gl, const std::string& name) {
    ASSERT_EQ(cpu.pixels.size(), gl.pixels.size());
    const Agreement a = agreement(cpu, gl);
    const bool within = a.worst <= 12 && a.beyondThree * 1000 <= 5 * cpu.pixels.size();
    EXPECT_TRUE(within) << name << ": worst " << a.worst << ", " << a.beyondThree << " of " << cpu.pixels.size()
                        << " pixels beyond 3";
    const char* dump = std::getenv("ZORVIK_DUMP_PNG");
    if (!within || dump) {
        const std::string base = (dump ? std::string(dump) + "/" : testing::TempDir()) + name;
        writeFrame(cpu, base + "-cpu.png");
        writeFrame(gl, base + "-gl.png");
        writeFrame(differenceFrame(cpu, gl), base + "-difference.png");
        std::cout << name << ": worst " << a.worst << ", " << a.beyondThree << " pixels beyond 3; frames written to "
                  << base << "-{cpu,gl,difference}.png\n";
    }
}

}  // namespace zorvik::test
