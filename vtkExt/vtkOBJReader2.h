/**
 * @class   vtkOBJReader2
 * @brief   reads a Wavefront OBJ file into a vtkPolyData
 *
 * A source without inputs. Its output holds one point per "v" line, one point
 * cell per "p" line, one line cell per "l" line and one polygon per "f" line,
 * with the texture coordinates ("TCoords") and normals ("Normals") as point
 * data where the face indices agree with the vertex indices.
 *
 * Points keep the file's numbering and every polygon its corner order: the
 * watermark is read from them, so nothing is merged or reordered. When the
 * file holds an error, it is reported through VTK's error output and the
 * output is left empty.
 *
 * The file name is UTF-8; it is opened through its wide form, in text mode.
 */

#ifndef vtkOBJReader2_h
#define vtkOBJReader2_h

#include <vtkPolyDataAlgorithm.h>

class vtkOBJReader2 : public vtkPolyDataAlgorithm
{
public:
  static vtkOBJReader2* New();
  vtkTypeMacro(vtkOBJReader2, vtkPolyDataAlgorithm);
  void PrintSelf(ostream& os, vtkIndent indent) override;

  ///@{
  /**
   * The path of the OBJ file, UTF-8. Setting the name already held does not
   * mark the reader modified.
   */
  vtkSetStringMacro(FileName);
  vtkGetStringMacro(FileName);
  ///@}

protected:
  vtkOBJReader2();
  ~vtkOBJReader2() override;

  int RequestData(vtkInformation*, vtkInformationVector**, vtkInformationVector*) override;

  char* FileName;

private:
  vtkOBJReader2(const vtkOBJReader2&) = delete;
  void operator=(const vtkOBJReader2&) = delete;
};

#endif
