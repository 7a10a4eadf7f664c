// How the display process gets a frame to the screen: a buffer of XRGB
// pixels (0xFFRRGGBB, as the scaler writes them) the size of the window's
// drawable, drawn into in place, and a call that sends a part of it.  Two
// kinds: the X server's shared-memory images, sent without waiting for the
// server's copy (present_x11.cpp), and SDL's window surface for every other
// case (present_surface.cpp).
#pragma once

#include <SDL.h>

#include <cstdint>
#include <functional>
#include <memory>

namespace machine {

struct Canvas {
    uint32_t* pixels = nullptr;
    int pitch = 0;  // in pixels
    int w = 0, h = 0;
    uint32_t black = 0;       // the pixel value of the blank around the picture
    uint64_t generation = 0;  // new whenever the buffer is: what it showed is gone
};

class Presenter {
public:
    virtual ~Presenter() = default;
    // The buffer for the window's present size, once the screen no longer
    // reads it; false when there is none this time.
    virtual bool Begin(Canvas& canvas) = 0;
    // Sends `area` of the buffer that Begin gave to the window; with
    // `rowShown`, window row y shows the buffer's row rowShown(y) (one row
    // drawn for a run of equal rows), which only a presenter that
    // RepeatsRows is given.
    virtual void Present(const SDL_Rect& area, const std::function<int(int)>& rowShown = {}) = 0;
    virtual bool RepeatsRows() const { return false; }
    // True once Begin can no longer give a buffer at any size (the window
    // then goes on through another presenter), not for a passing failure.
    virtual bool Lost() const { return false; }
};

// The X server's shared images where the window is on X11 with MIT-SHM
// and a 24-bit visual of 8 bits a channel (true or direct colour, as SDL's
// surface takes them); null otherwise.
std::unique_ptr<Presenter> StartX11Presenter(SDL_Window* window);
// SDL's window surface: any video driver.
std::unique_ptr<Presenter> StartSurfacePresenter(SDL_Window* window);
// The first of the two that the window can have.
std::unique_ptr<Presenter> StartPresenter(SDL_Window* window);

}  // namespace machine
