#pragma once

// The rendering backend the process runs on, as one object: the program's entry makes it once
// from the process's choice (platform/gpu/render_backend.h) and hands it to everything that
// builds desktop windows, scenes and previews. It makes their compositor hosts and answers every
// question whose answer differs between the backends, so nothing above the platform layer asks
// which backend runs. A new backend is one more implementation of this interface (gl/backend.h,
// cpu/backend.h) and one more line in make() (make_backend.cpp, the one file that knows them all);
// the desktop layers take its kind() where a window must be made for it (a GL visual, an EGL or a
// shared-memory target).
//
// Nothing here names GL or pixman. Main thread only, like the hosts it makes.

#include <cstddef>
#include <memory>
#include <string>
#include <utility>

#include "platform/gpu/gpu_types.h"
#include "platform/gpu/render_backend.h"
#include "platform/layers/frame_host.h"
#include "platform/layers/present_target.h"

namespace zorvik {

// The latest frame of a host that draws offscreen, as its owner copies it out (a toolkit item
// showing a scene). Read it on the main thread once the host reported the frame.
class FrameReadback {
public:
    virtual ~FrameReadback() = default;
    virtual int width() const = 0;
    virtual int height() const = 0;
    // Copies `region` of the frame into `bytes` (BGRA8 premultiplied, top row first).
    virtual void getBytes(void* bytes, std::size_t bytesPerRow, const gpu::Region& region) const = 0;
};

// A host drawing into pixels of its own, and where its frames are read. The readback holds the
// host's target: keep it no longer than the host.
struct OffscreenHost {
    std::shared_ptr<FrameHost> host;
    std::shared_ptr<const FrameReadback> frames;
};

class Backend {
public:
    // The GL backend or the CPU backend, as the choice says.
    static std::shared_ptr<const Backend> make(gpu::RenderBackendChoice choice);
    virtual ~Backend() = default;
    Backend(const Backend&) = delete;
    Backend& operator=(const Backend&) = delete;

    // What the platform's desktop layers make windows and targets for.
    gpu::RenderBackend kind() const { return choice_.backend; }
    // What the resource monitor, the metrics file and the diagnostics show: "CPU", or the GL
    // renderer's name.
    const std::string& label() const { return choice_.label; }
    // Whether the process draws on a hardware GPU (GL on a device that is no software rasteriser).
    bool rendersOnHardwareGPU() const { return choice_.onHardwareGPU(); }

    // The compositor host of a window's present target (std::invalid_argument for a target whose
    // buffers this backend cannot draw).
    virtual std::shared_ptr<FrameHost> makeWindowHost(std::unique_ptr<PresentTarget> target) const = 0;
    // A host drawing width × height pixels no window shows.
    virtual OffscreenHost makeOffscreenHost(int width, int height) const = 0;

    // Whether layer contents, the zones' surfaces and their passes live in memory, composited on
    // the CPU: the zones draw through their CPU passes (or have their GL frames read back), and
    // nothing but a zone without a CPU pass needs a GL context.
    virtual bool drawsInMemory() const = 0;
    // Whether the process's toolkit windows should draw in software rather than on the GPU: on a
    // software rasteriser the toolkit's GL path would emulate every pixel of every frame.
    virtual bool toolkitDrawsInSoftware() const = 0;

    // Whether `follower` (a window host this backend made) can show the frames `leader` composites
    // instead of drawing its own: a host of the same size, where the backend shares compositions.
    virtual bool canShowFramesOf(const FrameHost& follower, const FrameHost& leader) const;
    // Makes `follower` show `leader`'s frames (a window showing the same picture), or its own again
    // for none. Nothing changes where the backend shares no compositions.
    virtual void showFramesOf(FrameHost& follower, FrameHost* leader) const;
    virtual bool showsFramesOf(const FrameHost& follower, const FrameHost& leader) const;

protected:
    explicit Backend(gpu::RenderBackendChoice choice) : choice_(std::move(choice)) {}

private:
    const gpu::RenderBackendChoice choice_;
};

}  // namespace zorvik
