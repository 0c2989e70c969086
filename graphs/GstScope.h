// Scope guards for GStreamer and GLib references.
//
// Every element, pad, bus, caps, message, GError and g_malloc'ed text that the
// graph code takes is held by one of these guards and released where the
// guard ends, so that no builder needs cleanup blocks on its failure paths.
//
// Ownership rules the guards assume:
// - GstRef<T> owns one *full* reference to a GstObject (element, pad, bus,
//   bin, ...). Wrap what gst_bin_get_by_name, gst_element_get_static_pad,
//   gst_pipeline_get_bus and the like return. For a new element from a
//   factory (which comes with a *floating* reference) use adoptElement, which
//   sinks it first; the guard then owns a real reference and gst_bin_add
//   takes a second one of its own.
// - MessageRef, CapsRef, EventRef own one mini-object reference.
// - GErrorPtr and GCharPtr free with g_error_free / g_free.
//
// Any thread may use these; each guard belongs to the scope that made it.
#pragma once

#include <gst/gst.h>

#include <memory>

struct GstObjectUnref {
    void operator()(gpointer object) const
    {
        if (object)
            gst_object_unref(object);
    }
};

template <typename T>
using GstRef = std::unique_ptr<T, GstObjectUnref>;

using ElementRef = GstRef<GstElement>;
using PadRef = GstRef<GstPad>;
using BusRef = GstRef<GstBus>;

struct GstMiniObjectUnref {
    void operator()(GstMiniObject* object) const
    {
        if (object)
            gst_mini_object_unref(object);
    }
    void operator()(GstMessage* message) const { operator()(GST_MINI_OBJECT_CAST(message)); }
    void operator()(GstCaps* caps) const { operator()(GST_MINI_OBJECT_CAST(caps)); }
    void operator()(GstEvent* event) const { operator()(GST_MINI_OBJECT_CAST(event)); }
    void operator()(GstBuffer* buffer) const { operator()(GST_MINI_OBJECT_CAST(buffer)); }
};

using MessageRef = std::unique_ptr<GstMessage, GstMiniObjectUnref>;
using CapsRef = std::unique_ptr<GstCaps, GstMiniObjectUnref>;
using EventRef = std::unique_ptr<GstEvent, GstMiniObjectUnref>;
using BufferRef = std::unique_ptr<GstBuffer, GstMiniObjectUnref>;

struct GErrorFree {
    void operator()(GError* error) const
    {
        if (error)
            g_error_free(error);
    }
};
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;

struct GFree {
    void operator()(gpointer memory) const { g_free(memory); }
};
using GCharPtr = std::unique_ptr<gchar, GFree>;

// Takes a freshly made element (floating reference) into a guard that owns a
// full reference. Null stays null.
inline ElementRef adoptElement(GstElement* element)
{
    if (element)
        gst_object_ref_sink(element);
    return ElementRef(element);
}

// A new full reference to an object that the caller only borrows.
template <typename T>
GstRef<T> addRef(T* object)
{
    if (object)
        gst_object_ref(object);
    return GstRef<T>(object);
}
