// The application module: the one process-wide object that says which module
// the program's resources come from.
#pragma once

#include <windows.h>

class CAppModule
{
public:
    CAppModule() : m_hInst(NULL), m_hInstResource(NULL)
    {
    }

    // Keeps the instance handle as the module and resource instance (the
    // executable's own module when hInstance is NULL). The program has no COM
    // classes and no type library, so pObjMap and pLibID are not used (pLibID
    // is a const void* since not every <windows.h> declares GUID). S_OK.
    HRESULT Init(void* pObjMap, HINSTANCE hInstance, const void* pLibID = NULL)
    {
        (void)pObjMap;
        (void)pLibID;
        m_hInst = hInstance != NULL ? hInstance : ::GetModuleHandleW(NULL);
        m_hInstResource = m_hInst;
        return S_OK;
    }

    // Forgets what Init kept.
    void Term()
    {
        m_hInst = NULL;
        m_hInstResource = NULL;
    }

    // NULL before Init and after Term.
    HINSTANCE GetModuleInstance() const
    {
        return m_hInst;
    }

    HINSTANCE GetResourceInstance() const
    {
        return m_hInstResource;
    }

private:
    HINSTANCE m_hInst;
    HINSTANCE m_hInstResource;
};

// Defined once by the program: CAppModule _Module;
extern CAppModule _Module;
