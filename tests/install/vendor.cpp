// Prints the vendor of processor 0 through the installed library. The header is included
// the way the installed package offers; KVCPU_FLAT_INCLUDE takes the folder-less form.
#include <iostream>

#ifdef KVCPU_FLAT_INCLUDE
#include "kvCpu.h"
#else
#include <kvCpu40/kvCpu.h>
#endif

int main() {
    kv::Ref<kv::IProcessorVendor> vendor = kv::kvCpu().GetProcessor(0)->GetVendor();
    std::cout << "processor 0: " << vendor->GetCompanyName() << "\n";
    return vendor->GetCompanyName().empty() ? 1 : 0;
}
