/*
 * Turns an effect's parameter list into host descriptors during describe-in-context. A stack of
 * open groups gives each parameter its parent. Each known kind is declared with its own defaults
 * and ranges, then goes through setup_parameter_descriptor for its label, visibility, enabled
 * state and parent. Layer parameters become optional clips rather than parameters, and kinds with
 * no matching case declare nothing.
 */
#include "base/openfx/ofx_declare_parameters.h"

#include <sstream>
#include <vector>

#include "base/host_recognition.h"
#include "util/log.h"

namespace kv {

namespace {

// A layer becomes an optional, untiled RGBA clip named by its unique name. It gets no log line and
// no group parent.
void declare_layer(const Layer_Parameter_Description& d, OFX::ImageEffectDescriptor& descriptor)
{
    OFX::ClipDescriptor* clip = descriptor.defineClip(d.unique_name);
    clip->addSupportedComponent(OFX::ePixelComponentRGBA);
    clip->setTemporalClipAccess(d.temporal_clip_access);
    clip->setOptional(true);
    clip->setSupportsTiles(false);
    clip->setIsMask(d.is_mask);
    // An empty label leaves the host's default labels in place.
    if (!d.label.empty()) clip->setLabels(d.label, d.label, d.label);
}

} // namespace

void setup_parameter_descriptor(const Parameter_Description& description, OFX::ParamDescriptor* parameter,
                                OFX::GroupParamDescriptor* parent)
{
    std::ostringstream line;
    line << "setting up parameter: " << description.label << ". with unique name: " << description.unique_name
         << "\n";
    process_log().write(line, 0);
    if (parameter != nullptr) {
        parameter->setLabel(description.label);
        // Visibility is mapped inverted: a parameter that is not visible is declared secret.
        parameter->setIsSecret(!description.visible);
        parameter->setEnabled(description.enabled);
    }
    // Nesting needs both pointers; a null parent leaves the parameter at the top level.
    if (parameter != nullptr && parent != nullptr) parameter->setParent(*parent);
}

// Example: Group A, Int x, Group B, Float y, End, Checkbox z, End puts x under A, y under B and z
// under A, and anything after the last End goes to the top level.
void declare_parameters(std::list<Parameter*> parameters, OFX::ImageEffectDescriptor& descriptor)
{
    OFX::GroupParamDescriptor* parent = nullptr;
    std::vector<OFX::GroupParamDescriptor*> parents;

    for (Parameter* parameter : parameters) {
        if (parameter == nullptr) continue;

        // The group is set up under the enclosing parent before becoming the parent itself. The
        // enclosing parent is pushed so the matching End can restore it.
        if (auto* p = dynamic_cast<Group_Parameter*>(parameter)) {
            const auto& d = p->description();
            OFX::GroupParamDescriptor* group = descriptor.defineGroupParam(d.unique_name);
            group->setOpen(!d.collapsed);
            setup_parameter_descriptor(d, group, parent);
            parents.push_back(parent);
            parent = group;
        }
        if (dynamic_cast<Group_End_Parameter*>(parameter) != nullptr) {
            // An unbalanced end leaves the parameters that follow at the top level.
            if (parents.empty()) {
                parent = nullptr;
            } else {
                parent = parents.back();
                parents.pop_back();
            }
        }
        if (auto* p = dynamic_cast<Rgb_Parameter*>(parameter)) {
            const auto& d = p->description();
            OFX::RGBParamDescriptor* rgb = descriptor.defineRGBParam(d.unique_name);
            rgb->setDefault(d.default_value.red, d.default_value.green, d.default_value.blue);
            setup_parameter_descriptor(d, rgb, parent);
        }
        if (auto* p = dynamic_cast<Rgba_Parameter*>(parameter)) {
            const auto& d = p->description();
            OFX::RGBAParamDescriptor* rgba = descriptor.defineRGBAParam(d.unique_name);
            rgba->setDefault(d.default_value.red, d.default_value.green, d.default_value.blue,
                             d.default_value.alpha);
            setup_parameter_descriptor(d, rgba, parent);
        }
        if (auto* p = dynamic_cast<Int_Parameter*>(parameter)) {
            const auto& d = p->description();
            OFX::IntParamDescriptor* integer = descriptor.defineIntParam(d.unique_name);
            integer->setDisplayRange(d.display_min, d.display_max);
            // The display range is set before the hard range and the default.
            integer->setRange(d.min, d.max);
            integer->setDefault(d.default_value);
            setup_parameter_descriptor(d, integer, parent);
        }
        if (auto* p = dynamic_cast<Float_Parameter*>(parameter)) {
            const auto& d = p->description();
            OFX::DoubleParamDescriptor* number = descriptor.defineDoubleParam(d.unique_name);
            number->setDefault(d.default_value);
            number->setDisplayRange(d.display_min, d.display_max);
            number->setRange(d.min, d.max);
            setup_parameter_descriptor(d, number, parent);
        }
        if (auto* p = dynamic_cast<Angle_Parameter*>(parameter)) {
            const auto& d = p->description();
            OFX::DoubleParamDescriptor* number = descriptor.defineDoubleParam(d.unique_name);
            number->setDefault(d.default_value);
            number->setDisplayRange(d.display_min, d.display_max);
            number->setRange(d.min, d.max);
            number->setDoubleType(OFX::eDoubleTypeAngle);
            setup_parameter_descriptor(d, number, parent);
        }
        if (auto* p = dynamic_cast<Checkbox_Parameter*>(parameter)) {
            const auto& d = p->description();
            OFX::BooleanParamDescriptor* boolean = descriptor.defineBooleanParam(d.unique_name);
            boolean->setDefault(d.default_value);
            setup_parameter_descriptor(d, boolean, parent);
        }
        if (auto* p = dynamic_cast<Button_Parameter*>(parameter)) {
            const auto& d = p->description();
            OFX::PushButtonParamDescriptor* button = descriptor.definePushButtonParam(d.unique_name);
            setup_parameter_descriptor(d, button, parent);
            // Called after setup, so the button's text replaces the label that setup just gave it.
            button->setLabel(d.button_text);
        }
        if (auto* p = dynamic_cast<Choice_Parameter*>(parameter)) {
            const auto& d = p->description();
            OFX::ChoiceParamDescriptor* choice = descriptor.defineChoiceParam(d.unique_name);
            // Options are appended before the default index is set, so the index refers to options
            // that already exist.
            for (const std::string& option : d.options)
                choice->appendOption(option);
            choice->setDefault(d.default_value);
            setup_parameter_descriptor(d, choice, parent);
        }
        if (auto* p = dynamic_cast<Point_2d_Parameter*>(parameter)) {
            const auto& d = p->description();
            OFX::Double2DParamDescriptor* point = descriptor.defineDouble2DParam(d.unique_name);
            // The default is read as absolute x and y in normalised coordinates, so 0.5, 0.5 means
            // the centre of the image.
            point->setDoubleType(OFX::eDoubleTypeXYAbsolute);
            point->setDefaultCoordinateSystem(OFX::eCoordinatesNormalised);
            point->setDefault(d.default_value.x, d.default_value.y);
            // Fusion also gets a crosshair preview control through a raw property, since no setter
            // covers it.
            if (host_is_fusion()) {
                point->getPropertySet().propSetString("com.blackmagicdesign.Fusion.Tag.INPID_PreviewControl",
                                                      "CrosshairControl");
            }
            setup_parameter_descriptor(d, point, parent);
        }
        // The clip is declared outside the group stack, so open groups do not affect it.
        if (auto* p = dynamic_cast<Layer_Parameter*>(parameter)) {
            declare_layer(p->description(), descriptor);
        }
        // Custom parameters declare nothing.
    }
}

} // namespace kv
