// What the graph asks of a device: its 19 operations in order. The device link implements it; the
// graph and the catalogue reach the device only through it.
#pragma once

#include <cstdint>
#include <string>

namespace dov {

// Abstract boundary between the graph and the hardware: it holds no state, and the graph calls it
// through a pointer that may be null. Creation is asked of the device before the graph changes,
// while removal is sent after the instance has left its list.
class CDeviceI2c {
public:
    virtual ~CDeviceI2c() = default;
    virtual int Connect() = 0;
    // Zero means success; on any other result CreateInstanceWithValue gives up before it has
    // touched the graph.
    virtual int CreateInstance(int moduleId, int instance, uint32_t parameter, int core) = 0;
    virtual int RemoveInstance(int moduleId, int instance) = 0;
    virtual int RemoveAllInstances() = 0;
    virtual int SourceIndexFromAddress(uint32_t address, int inputCount, int& index) = 0;
    virtual int BypassFromWrite(uint32_t address, uint32_t mask, uint32_t value, int& flag) = 0;
    virtual void SelectSource(int moduleId, int instance, int input, uint32_t source, const std::string* document) = 0;
    virtual void SetCreateParameter(std::string& documentText, int unused, uint32_t value) = 0;
    virtual int StartProbe(uint32_t source) = 0;
    virtual int StopProbe() = 0;
    virtual double ReadProbeLevel() = 0;
    // Read as a flag, so here non-zero is the positive answer. Without a device the graph falls
    // back to the module ids 0x25 to 0x27.
    virtual int IsRsmxModule(int moduleId) = 0;
    virtual int DecodeRsmxWrite(int moduleId, uint32_t address, uint32_t mask, uint32_t value, uint32_t& mode) = 0;
    virtual int RsmxModuleId(int processorIndex) = 0;
    virtual void WriteRsmxMode(int processorIndex, int instance, const uint32_t* mode, uint32_t value) = 0;
    virtual void SetBypass(int moduleId, int instance, int value, const std::string& document,
                           const std::string& instanceName) = 0;
    virtual void ReadInstances(const char* fileName) = 0;
    virtual void ReadFlashModules() = 0;
    virtual bool DumpFlash(const char* wbinFileName, const char* outputFileName) = 0;
};

}  // namespace dov
