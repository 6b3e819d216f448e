#include <Python.h>

static PyObject* vx_version(PyObject*, PyObject*) { return PyUnicode_FromString("3.9.0"); }

static PyMethodDef kMethods[] = {
    {"version", vx_version, METH_NOARGS, "version()\n--\n\nThe module's version text."},
    {nullptr, nullptr, 0, nullptr}};

static PyModuleDef kModule = {PyModuleDef_HEAD_INIT, "vortanix", nullptr, -1, kMethods};

PyMODINIT_FUNC PyInit_vortanix(void) { return PyModule_Create(&kModule); }
