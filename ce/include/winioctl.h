// Device I/O control codes.
#ifndef CE_WINIOCTL_H
#define CE_WINIOCTL_H

// Packs the four fields into one number: device 0x12, access 0, function 0x201 and method 0 give
// 0x120000 | 0x804 = 0x120804.
#define CTL_CODE(DeviceType, Function, Method, Access) \
    (((DeviceType) << 16) | ((Access) << 14) | ((Function) << 2) | (Method))

#define METHOD_BUFFERED 0
#define METHOD_IN_DIRECT 1
#define METHOD_OUT_DIRECT 2
#define METHOD_NEITHER 3

#define FILE_ANY_ACCESS 0
#define FILE_READ_ACCESS 0x0001
#define FILE_WRITE_ACCESS 0x0002

#define FILE_DEVICE_NETWORK 0x00000012

#endif  // CE_WINIOCTL_H
