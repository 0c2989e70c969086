/*
 * Defines a GObject type derived from GstBaseTransform that leaves the stream alone and stores one
 * integer. Class set-up installs the property and the two pad templates, and instance set-up
 * switches the element to pass-through. setTrackNumber goes through the property system, so its
 * write ends in setProperty under the object lock. registerNullElement has to run before
 * makeNullElement, which finds the factory by its name.
 */
#include "graphs/NullElement.h"

#include <gst/base/gstbasetransform.h>

#include "graphs/GraphToolkit.h"
#include "graphs/GstScope.h"

// NULL in the declaration is only pasted into names such as CANTORELLE_NULL, so the macro NULL is
// not expanded there.
G_BEGIN_DECLS

#define CANTORELLE_TYPE_NULL (cantorelle_null_get_type())
G_DECLARE_FINAL_TYPE(CantorelleNull, cantorelle_null, CANTORELLE, NULL, GstBaseTransform)

struct _CantorelleNull {
    // Must stay the first member: GObject casts between the instance and its parent by address.
    GstBaseTransform parent;
    gint trackNumber;
};

G_END_DECLS

G_DEFINE_TYPE(CantorelleNull, cantorelle_null, GST_TYPE_BASE_TRANSFORM)

namespace {

// GObject reserves property id 0, so the first real id is 1.
enum { PROP_0, PROP_TRACK_NUMBER };

// GstBaseTransform creates its pads from the class templates named exactly "sink" and "src".
GstStaticPadTemplate sinkTemplate =
    GST_STATIC_PAD_TEMPLATE("sink", GST_PAD_SINK, GST_PAD_ALWAYS, GST_STATIC_CAPS_ANY);
GstStaticPadTemplate srcTemplate =
    GST_STATIC_PAD_TEMPLATE("src", GST_PAD_SRC, GST_PAD_ALWAYS, GST_STATIC_CAPS_ANY);

void setProperty(GObject* object, guint id, const GValue* value, GParamSpec* pspec)
{
    CantorelleNull* self = CANTORELLE_NULL(object);
    if (id == PROP_TRACK_NUMBER) {
        GST_OBJECT_LOCK(self);
        self->trackNumber = g_value_get_int(value);
        GST_OBJECT_UNLOCK(self);
    } else {
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
    }
}

void getProperty(GObject* object, guint id, GValue* value, GParamSpec* pspec)
{
    CantorelleNull* self = CANTORELLE_NULL(object);
    if (id == PROP_TRACK_NUMBER) {
        GST_OBJECT_LOCK(self);
        g_value_set_int(value, self->trackNumber);
        GST_OBJECT_UNLOCK(self);
    } else {
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
    }
}

}  // namespace

static void cantorelle_null_class_init(CantorelleNullClass* klass)
{
    GObjectClass* objectClass = G_OBJECT_CLASS(klass);
    // Both accessors are set before the property is installed, because GObject rejects a writable
    // property on a class without a setter.
    objectClass->set_property = setProperty;
    objectClass->get_property = getProperty;
    // Range is 0 to G_MAXINT: for -1, GObject warns and never calls setProperty, so the old number
    // stays.
    g_object_class_install_property(
        objectClass, PROP_TRACK_NUMBER,
        g_param_spec_int("track-number", "Track number", "Number of the track this element carries", 0,
                         G_MAXINT, 0, static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));

    GstElementClass* elementClass = GST_ELEMENT_CLASS(klass);
    gst_element_class_add_static_pad_template(elementClass, &sinkTemplate);
    gst_element_class_add_static_pad_template(elementClass, &srcTemplate);
    gst_element_class_set_static_metadata(elementClass, "Cantorelle null filter", "Generic",
                                          "Passes the track through unchanged and carries its number",
                                          "Cantorelle");

    // Pure pass-through: basetransform forwards buffers untouched.
    GstBaseTransformClass* transformClass = GST_BASE_TRANSFORM_CLASS(klass);
    transformClass->passthrough_on_same_caps = TRUE;
}

static void cantorelle_null_init(CantorelleNull* self)
{
    self->trackNumber = 0;
    gst_base_transform_set_passthrough(GST_BASE_TRANSFORM(self), TRUE);
}

bool registerNullElement()
{
    // No plugin owns the factory, and rank NONE keeps autopluggers from choosing it.
    return gst_element_register(nullptr, "mynull", GST_RANK_NONE, CANTORELLE_TYPE_NULL);
}

GstElement* makeNullElement()
{
    return gst_element_factory_make("mynull", kNullName);
}

bool setTrackNumber(GstElement* nullElement, int trackNumber)
{
    // On another element type, g_object_set would only log a warning, so the type is checked
    // first.
    if (!nullElement || !G_TYPE_CHECK_INSTANCE_TYPE(nullElement, CANTORELLE_TYPE_NULL))
        return false;
    g_object_set(nullElement, "track-number", trackNumber, nullptr);
    return true;
}
