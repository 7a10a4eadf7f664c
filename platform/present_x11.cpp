// Presenting on X11 through the MIT-SHM extension without waiting for the
// server: the frame is drawn into a shared image and sent with a request
// whose completion the server reports by an event, so the display process
// goes on at once instead of waiting in XSync for the server's copy.  The
// image is drawn into again only once that event has come (the server no
// longer reads it).  The requests go over a connection of our own to SDL's
// window, so that its events (the completions) are never taken by SDL's
// event loop.
#include "present.h"

#if SKYVOX_X11_SHM
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <poll.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <atomic>
#include <chrono>
#endif

namespace machine {

#if SKYVOX_X11_SHM
namespace {

// A server that does not report a completion in this time is taken to be
// done (at worst a torn frame), so a stuck server cannot hang the display.
constexpr int CompletionTimeoutMs = 250;

std::atomic<bool> attachFailed{false};
int NoteAttachFailure(Display*, XErrorEvent*) {
    attachFailed = true;
    return 0;
}

class X11Presenter : public Presenter {
public:
    X11Presenter(SDL_Window* sdl, Display* x, Window window, Visual* visual, int depth)
        : sdl_(sdl), x_(x), window_(window), visual_(visual), depth_(depth),
          gc_(XCreateGC(x, window, 0, nullptr)), completion_(XShmGetEventBase(x) + ShmCompletion) {}

    ~X11Presenter() override {
        Release();
        XFreeGC(x_, gc_);
        XCloseDisplay(x_);
    }

    bool Begin(Canvas& canvas) override {
        int w = 0, h = 0;
        SDL_GetWindowSizeInPixels(sdl_, &w, &h);
        if (w <= 0 || h <= 0) return false;
        WaitForCompletion();
        if (!image_ || image_->width != w || image_->height != h) {
            Release();
            // The server or the system has no room for an image of the new
            // size (the shared memory's limits): SDL's surface takes over.
            if (!Create(w, h)) return lost_ = true, false;
        }
        canvas.pixels = reinterpret_cast<uint32_t*>(image_->data);
        canvas.pitch = image_->bytes_per_line / 4;
        canvas.w = w, canvas.h = h;
        canvas.black = 0;  // as SDL's surface of this visual has it
        canvas.generation = generation_;
        return true;
    }

    // Consecutive window rows that show consecutive buffer rows go in one
    // request; only the last asks for the completion (the server takes the
    // requests in order).
    void Present(const SDL_Rect& area, const std::function<int(int)>& rowShown) override {
        if (!image_ || area.w <= 0 || area.h <= 0) return;
        const int end = area.y + area.h;
        for (int y = area.y; y < end;) {
            const int from = rowShown ? rowShown(y) : y;
            int rows = 1;
            while (y + rows < end && (rowShown ? rowShown(y + rows) : y + rows) == from + rows) ++rows;
            XShmPutImage(x_, window_, gc_, image_, area.x, from, area.x, y, unsigned(area.w), unsigned(rows), y + rows == end);
            y += rows;
        }
        XFlush(x_);
        pending_ = true;
    }

    bool RepeatsRows() const override { return true; }
    bool Lost() const override { return lost_; }

private:
    // A new image of w x h, attached to the server; false when the server
    // cannot attach it (for one, a server on another machine).
    bool Create(int w, int h) {
        image_ = XShmCreateImage(x_, visual_, unsigned(depth_), ZPixmap, nullptr, &shm_, unsigned(w), unsigned(h));
        if (!image_) return false;
        const bool xrgb = image_->bits_per_pixel == 32 && image_->byte_order == LSBFirst &&
                          image_->bytes_per_line % 4 == 0;
        shm_.shmid = xrgb ? shmget(IPC_PRIVATE, size_t(image_->bytes_per_line) * size_t(h), IPC_CREAT | 0600) : -1;
        shm_.shmaddr = shm_.shmid >= 0 ? static_cast<char*>(shmat(shm_.shmid, nullptr, 0)) : reinterpret_cast<char*>(-1);
        if (shm_.shmaddr == reinterpret_cast<char*>(-1)) {
            if (shm_.shmid >= 0) shmctl(shm_.shmid, IPC_RMID, nullptr);
            XDestroyImage(image_);
            image_ = nullptr;
            return false;
        }
        image_->data = shm_.shmaddr;
        shm_.readOnly = True;
        attachFailed = false;
        XSync(x_, False);
        auto previous = XSetErrorHandler(NoteAttachFailure);
        XShmAttach(x_, &shm_);
        XSync(x_, False);
        XSetErrorHandler(previous);
        // Gone from the system once both sides let go, whatever happens to us.
        shmctl(shm_.shmid, IPC_RMID, nullptr);
        attached_ = !attachFailed;
        if (!attached_) {
            Release();
            return false;
        }
        ++generation_;
        return true;
    }

    void Release() {
        if (!image_) return;
        WaitForCompletion();
        if (attached_) XShmDetach(x_, &shm_), XSync(x_, False);
        attached_ = false;
        shmdt(shm_.shmaddr);
        image_->data = nullptr;
        XDestroyImage(image_);
        image_ = nullptr;
    }

    void WaitForCompletion() {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(CompletionTimeoutMs);
        while (pending_) {
            XEvent event;
            while (XPending(x_)) {
                XNextEvent(x_, &event);
                if (event.type == completion_) pending_ = false;
            }
            if (!pending_) break;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
            if (left.count() <= 0) break;
            pollfd connection{ConnectionNumber(x_), POLLIN, 0};
            poll(&connection, 1, int(left.count()));
        }
        pending_ = false;
    }

    SDL_Window* sdl_;
    Display* x_;
    Window window_;
    Visual* visual_;
    int depth_;
    GC gc_;
    int completion_;
    XShmSegmentInfo shm_{};
    XImage* image_ = nullptr;
    bool attached_ = false;
    bool pending_ = false;  // a put whose completion has not come yet
    bool lost_ = false;
    uint64_t generation_ = 0;
};

}  // namespace

std::unique_ptr<Presenter> StartX11Presenter(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return nullptr;
    Display* x = XOpenDisplay(DisplayString(info.info.x11.display));
    if (!x) return nullptr;
    XWindowAttributes attributes{};
    const bool usable = XShmQueryExtension(x) && XGetWindowAttributes(x, info.info.x11.window, &attributes) &&
                        attributes.depth == 24 &&
                        (attributes.visual->c_class == TrueColor || attributes.visual->c_class == DirectColor) &&
                        attributes.visual->red_mask == 0xFF0000 && attributes.visual->green_mask == 0xFF00 &&
                        attributes.visual->blue_mask == 0xFF;
    if (!usable) {
        XCloseDisplay(x);
        return nullptr;
    }
    auto presenter = std::make_unique<X11Presenter>(window, x, info.info.x11.window, attributes.visual, attributes.depth);
    // The first image tells whether the server can share memory with us.
    Canvas probe;
    if (!presenter->Begin(probe)) return nullptr;
    return presenter;
}

#else

std::unique_ptr<Presenter> StartX11Presenter(SDL_Window*) { return nullptr; }

#endif

}  // namespace machine
