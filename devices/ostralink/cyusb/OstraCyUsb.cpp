// OstraCyUsb.so: the second controller's transport over libusb. The device list is taken at
// each count; a device is opened by its index in that list, its first interface claimed and
// its first bulk endpoints in each direction used.
#include "ostralink/ControllerApi.h"

#include <libusb.h>

#include <cstring>
#include <new>

namespace {

// State behind the opaque OstraCyDevice pointer. A null handle means closed, and then both
// endpoints are 0, claimed is false and the name is empty. The context lasts from OstraCy_Create
// to OstraCy_Destroy, across any number of opens.
struct Device {
    libusb_context *context = nullptr;
    libusb_device_handle *handle = nullptr;
    // In both endpoint fields 0 means none found; endpoint 0 is the control endpoint, so it can
    // never be a bulk one.
    unsigned char endpointIn = 0;
    unsigned char endpointOut = 0;
    bool claimed = false;
    char name[256] = {};
};

// Returns the object to its closed state but keeps the context, so that it can be opened again. A
// second call in a row does nothing.
void release(Device *d)
{
    if (d->handle == nullptr)
        return;
    // The interface has to be given back while the handle is still open, and only if the claim
    // succeeded.
    if (d->claimed)
        libusb_release_interface(d->handle, 0);
    libusb_close(d->handle);
    d->handle = nullptr;
    d->claimed = false;
    d->endpointIn = d->endpointOut = 0;
    d->name[0] = '\0';
}

// Looks only at interface 0 in its first alternate setting. If the descriptor cannot be read the
// addresses stay 0, and the bulk calls then refuse to transfer.
void findBulkEndpoints(Device *d, libusb_device *device)
{
    libusb_config_descriptor *config = nullptr;
    if (libusb_get_active_config_descriptor(device, &config) != 0 || config == nullptr)
        return;
    if (config->bNumInterfaces > 0 && config->interface[0].num_altsetting > 0) {
        const libusb_interface_descriptor &alt = config->interface[0].altsetting[0];
        for (int e = 0; e < alt.bNumEndpoints; ++e) {
            const libusb_endpoint_descriptor &ep = alt.endpoint[e];
            if ((ep.bmAttributes & LIBUSB_TRANSFER_TYPE_MASK) != LIBUSB_TRANSFER_TYPE_BULK)
                continue;
            // The top bit of the address is the direction: 0x81 is an IN endpoint, 0x02 an OUT
            // one. The first found of each is kept.
            if ((ep.bEndpointAddress & LIBUSB_ENDPOINT_DIR_MASK) == LIBUSB_ENDPOINT_IN) {
                if (d->endpointIn == 0)
                    d->endpointIn = ep.bEndpointAddress;
            } else if (d->endpointOut == 0) {
                d->endpointOut = ep.bEndpointAddress;
            }
        }
    }
    libusb_free_config_descriptor(config);
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) OstraCyDevice OstraCy_Create(void)
{
    // Callers come through a C interface, so running out of memory has to end as a null result and
    // not as an exception.
    auto *d = new (std::nothrow) Device;
    if (d != nullptr && libusb_init(&d->context) != 0) {
        delete d;
        return nullptr;
    }
    return d;
}

__attribute__((visibility("default"))) void OstraCy_Destroy(OstraCyDevice device)
{
    auto *d = static_cast<Device *>(device);
    if (d == nullptr)
        return;
    // The handle belongs to the context and must be closed before libusb_exit.
    release(d);
    libusb_exit(d->context);
    delete d;
}

__attribute__((visibility("default"))) int OstraCy_DeviceCount(OstraCyDevice device)
{
    auto *d = static_cast<Device *>(device);
    if (d == nullptr)
        return 0;
    libusb_device **list = nullptr;
    // Counts every USB device libusb sees, not just scanners; the caller tells them apart by
    // opening each index and asking its name.
    const ssize_t n = libusb_get_device_list(d->context, &list);
    if (list != nullptr)  // an empty list is allocated too
        libusb_free_device_list(list, 1);
    // A negative n is a libusb error code and is reported as no devices.
    return n > 0 ? int(n) : 0;
}

// Closes the device opened before, even if the new index is then refused. The result is 1 once the
// handle is open; a failed claim or a lacking endpoint shows only later, when the bulk calls
// return 0.
__attribute__((visibility("default"))) int OstraCy_Open(OstraCyDevice device, int index)
{
    auto *d = static_cast<Device *>(device);
    if (d == nullptr)
        return 0;
    release(d);
    libusb_device **list = nullptr;
    const ssize_t n = libusb_get_device_list(d->context, &list);
    if (n <= 0 || index < 0 || index >= n) {
        if (list != nullptr)
            libusb_free_device_list(list, 1);
        return 0;
    }
    libusb_device *dev = list[index];
    libusb_device_descriptor desc{};
    if (libusb_get_device_descriptor(dev, &desc) == 0 && libusb_open(dev, &d->handle) == 0) {
        // Index 0 means the device has no product string; the name then stays empty, as release
        // left it.
        if (desc.iProduct != 0)
            libusb_get_string_descriptor_ascii(d->handle, desc.iProduct, reinterpret_cast<unsigned char *>(d->name),
                                               int(sizeof d->name) - 1);
        findBulkEndpoints(d, dev);
        // Must precede the claim, since it is during the claim that libusb detaches a kernel
        // driver from the interface.
        libusb_set_auto_detach_kernel_driver(d->handle, 1);
        d->claimed = libusb_claim_interface(d->handle, 0) == 0;
    }
    // Drops the list's references to the devices; the open handle holds one of its own, so its
    // device stays valid.
    libusb_free_device_list(list, 1);
    return d->handle != nullptr ? 1 : 0;
}

__attribute__((visibility("default"))) int OstraCy_IsOpen(OstraCyDevice device)
{
    auto *d = static_cast<Device *>(device);
    return d != nullptr && d->handle != nullptr ? 1 : 0;
}

__attribute__((visibility("default"))) int OstraCy_DeviceName(OstraCyDevice device, char *name, int size)
{
    auto *d = static_cast<Device *>(device);
    if (d == nullptr || d->handle == nullptr || name == nullptr || size <= 0)
        return 0;
    // strncpy writes no terminator when the name is cut, hence the next line: with size 4, "Ostra"
    // becomes "Ost".
    std::strncpy(name, d->name, size_t(size) - 1);
    name[size - 1] = '\0';
    return 1;
}

__attribute__((visibility("default"))) int OstraCy_BulkOut(OstraCyDevice device, const unsigned char *data, int length,
                                                           int timeoutMs)
{
    auto *d = static_cast<Device *>(device);
    if (d == nullptr || d->handle == nullptr || !d->claimed || d->endpointOut == 0 || length < 0)
        return 0;
    int sent = 0;
    const int rc = libusb_bulk_transfer(d->handle, d->endpointOut, const_cast<unsigned char *>(data), length, &sent,
                                        unsigned(timeoutMs));
    // A transfer that ended short counts as a failure, even if some bytes went out.
    return rc == 0 && sent == length ? 1 : 0;
}

__attribute__((visibility("default"))) int OstraCy_BulkIn(OstraCyDevice device, unsigned char *data, int *length,
                                                          int timeoutMs)
{
    auto *d = static_cast<Device *>(device);
    if (d == nullptr || length == nullptr)
        return 0;
    // The capacity is saved before *length is cleared, so that the refusals below report 0 bytes
    // read.
    const int capacity = *length;
    *length = 0;
    if (d->handle == nullptr || !d->claimed || d->endpointIn == 0 || capacity <= 0)
        return 0;
    int got = 0;
    // got is passed on even when the call fails: a timeout after 512 of 1024 bytes returns 0 with
    // *length at 512.
    const int rc = libusb_bulk_transfer(d->handle, d->endpointIn, data, capacity, &got, unsigned(timeoutMs));
    *length = got;
    return rc == 0 ? 1 : 0;
}

__attribute__((visibility("default"))) void OstraCy_Reset(OstraCyDevice device)
{
    auto *d = static_cast<Device *>(device);
    if (d != nullptr && d->handle != nullptr)
        libusb_reset_device(d->handle);
}

__attribute__((visibility("default"))) void OstraCy_Close(OstraCyDevice device)
{
    auto *d = static_cast<Device *>(device);
    if (d != nullptr)
        release(d);
}
}
