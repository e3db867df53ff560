#pragma once

#include "geometry/CBoundBox3D.h"
#include "geometry/CLayer.h"
#include "geometry/KS_CList.h"

#include <cstdint>
#include <cstdio>
#include <vector>

// A sliced model: its layers in order, bottom first, and the extent they cover.
//
// The model owns its layers. Copying would share them, so it is not allowed.
//
// Besides the in-memory form a model has a file form (m_bInMemory 0) for CLI files read on
// demand: the layer list then holds one scratch layer and m_OffsetList the start of every layer
// in m_pFile.
class CLayerModel {
public:
    CLayerModel();
    CLayerModel(const CLayerModel&) = delete;
    CLayerModel& operator=(const CLayerModel&) = delete;
    virtual ~CLayerModel();

    // Grow the model box by the layer's stored box at the layer's height and insert the layer
    // at the front (end). The model takes ownership of pLayer. In file form (m_bInMemory 0)
    // AddHeadLayer is refused: it changes nothing, returns null and leaves pLayer with the caller.
    KS__POSITION AddHeadLayer(CLayer* pLayer);
    KS__POSITION AddTailLayer(CLayer* pLayer);

    // First (last) position; null for an empty model.
    KS__POSITION GetHeadLayerPos() const;
    KS__POSITION GetTailLayerPos() const;
    // The layer at pos; pos moves to the next (previous) layer, null past the end.
    CLayer* GetNextLayer(KS__POSITION& pos);
    CLayer* GetPrevLayer(KS__POSITION& pos);
    // The nIndex-th layer, counted from 1; null for an index of 0 or less or beyond the count.
    CLayer* GetLayerAt(int nIndex);
    // The layer at pos.
    CLayer* GetLayerAt(KS__POSITION pos);
    int GetLayerCount() const;
    // How many list nodes finding layers by index has walked over in this model so far: visiting
    // every layer by index walks each node about once, however many layers there are.
    std::int64_t GetIndexSteps() const { return m_nIndexSteps; }
    // For an even nIndex, appends to pList every hatch of layer nIndex (counted from 1) with an
    // id of 1000 or above and returns how many; 0 for an odd index or a missing layer. The
    // hatches stay owned by their layer.
    int GetSupportAtLayer(int nIndex, KS_CList<void*, void*>* pList);

    // Puts pLayer at pos in place of the layer there. Ownership changes hands both ways: the
    // model takes pLayer, and the replaced layer is handed back to the caller, who must have
    // fetched it (GetLayerAt(pos)) beforehand and now deletes it.
    //
    // These four, like AddHeadLayer, edit the layers held in memory; in file form (m_bInMemory 0)
    // they change nothing, and SetLayerAt then leaves pLayer with the caller.
    void SetLayerAt(KS__POSITION pos, CLayer* pLayer);
    // Delete the first (last) layer and unlink it. Nothing is handed back: the result is always
    // null, also for an empty model, which stays unchanged.
    CLayer* RemoveHeadLayer();
    CLayer* RemoveTailLayer();
    // Unlinks the layer at pos without deleting it: ownership goes back to the caller, who must
    // have fetched it (GetLayerAt(pos)) beforehand and now deletes it.
    void RemoveLayerAt(KS__POSITION pos);
    // Deletes every layer and empties the layer list; the box and the offsets stay.
    void ReleaseLayerList();
    // Delete every layer, empty both lists and make the model box empty.
    void ReleaseAllLayer();
    void RemoveAllLayer();

    unsigned int GetFileMode() const;

    // CLI layer files; nMode 1 ASCII, 2 BINARY, 3 COC (the scrambled binary form). The writers
    // put out coordinates in millimetres with $$UNITS/1.
    //
    // Writes the header for nMode naming nLayers layers (0: this model's count); 0 for another
    // mode or a failed write.
    int SaveCLIHead(std::FILE* pFile, int nMode, int nLayers);
    // Writes one layer (nothing for a mode other than 1 to 3); 0 for a null layer and for one the
    // form cannot hold (see CLayer::WriteCLIFile), else 1.
    int SaveLayer(CLayer* pLayer, std::FILE* pFile, int nMode);
    int SaveLayerASCII(CLayer* pLayer, std::FILE* pFile);
    int SaveLayerBINARY(CLayer* pLayer, std::FILE* pFile);
    int SaveLayerCOC(CLayer* pLayer, std::FILE* pFile);
    // Writes the whole model, every layer in order (in file form each read from the open file
    // first). 0 for another mode, when the file cannot be created or written, when a layer
    // cannot be read, and when szPath names the file this model reads its layers from. The file
    // at szPath is replaced only by a complete save: after a 0 it is as it was (or still missing).
    int SaveCLIFile(const char* szPath, int nMode);
    // Opens a CLI file for reading on demand: the model drops its layers, reads the header
    // (nMode is the form assumed when the header names none), records where every layer starts
    // and switches to file form (m_bInMemory 0) with one scratch layer. 0 when the file cannot
    // be opened or is damaged (an ASCII file must end with $$GEOMETRYEND); the model is then
    // unchanged.
    int ReadCLI(const char* szPath, int nMode);
    // Parses the header of m_pFile: form, units, version and nozzle. Leaves the file where the
    // geometry starts. 0 without a header start, for a header that does not end, for units that
    // are not a positive number and when the form is not 1 to 3.
    int ReadCLIHead();
    // Reads the layer stored at nOffset of m_pFile into pLayer (which should be empty), with this
    // model's units, then rebuilds its loop list. 0 for an offset outside the file, a damaged
    // layer or a mode other than 1 to 3.
    int ReadLayer(CLayer* pLayer, std::int64_t nOffset);

private:
    int ReadLayerASCII(CLayer* pLayer, std::int64_t nOffset);
    int ReadLayerBINARY(CLayer* pLayer, std::int64_t nOffset);
    int ReadLayerCOC(CLayer* pLayer, std::int64_t nOffset);
    int ReadLayerInMode(CLayer* pLayer, std::int64_t nOffset, int nMode);
    // File form: empties the scratch layer and reads the layer at nOffset into it; null when
    // reading fails. The layer stays valid until the next read.
    CLayer* ReadScratchLayer(std::int64_t nOffset);
    // Records the start of every layer of m_pFile, from its position after the header, and
    // grows the model box by them; false for damaged geometry.
    bool IndexCLILayers();
    void CloseCLIFile();
    // Position of the nIndex-th layer, counted from 1, in the list that holds the layers (the
    // offset list in file form); null out of range. Positions are noted in one walk over that
    // list and noted again only when the list has changed since.
    KS__POSITION LayerPosition(int nIndex);
    template <class List> KS__POSITION IndexedPosition(const List& list, int nIndex);

    // The positions of the list at m_pIndexedList in order, as they stood at its change count
    // m_nIndexedChanges; and the nodes walked to note them.
    std::vector<KS__POSITION> m_LayerIndex;
    const void* m_pIndexedList = nullptr;
    std::uint64_t m_nIndexedChanges = 0;
    std::int64_t m_nIndexSteps = 0;

public:
    // The layers in order; owned. In file form the one scratch layer.
    KS_CList<CLayer*, CLayer*> m_LayerList;
    // File form: where each layer starts in m_pFile. 64-bit, so files beyond 2 GB work.
    KS_CList<std::int64_t, std::int64_t> m_OffsetList;
    // File form: the open CLI file; null otherwise.
    std::FILE* m_pFile = nullptr;
    // CLI $$UNITS.
    double m_dUnits = 1.0;
    // CLI form: 1 ASCII, 2 BINARY, 3 COC.
    int m_nFileMode = 1;
    char m_szFileName[260] = {};
    // 1: the layers live in m_LayerList; 0: file form, layers are read on demand.
    int m_bInMemory = 1;
    // Kept with the model; nothing reads it.
    int m_nReserved = 10000000;
    // Grows with every layer added: x and y from the layer box, z from the layer height.
    CBoundBox3D m_Box;
    // CLI $$VERSION and $$NOZZLE.
    int m_nVersion = 100;
    int m_nNozzle = 0;
    // Shift of the model on the build plate: x, y and a third value. Set by the model's owner;
    // the print driver moves the layers by the first two when it merges models.
    double m_dModelOffset[3] = {0.0, 0.0, 0.0};
};
